#include "coppiarecord.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace game {

namespace {

// The journal: a header with the two lengths, then the two texts.
QByteArray testoDiario(const QByteArray& testoPunteggio, const QByteArray& testoNome)
{
    return "quorvia-record " + QByteArray::number(testoPunteggio.size()) + ' ' + QByteArray::number(testoNome.size())
        + '\n' + testoPunteggio + testoNome;
}

std::optional<std::pair<QByteArray, QByteArray>> leggiTestoDiario(const QByteArray& bytes)
{
    const qsizetype a_capo = bytes.indexOf('\n');
    if (a_capo < 0)
        return std::nullopt;
    const QList<QByteArray> campi = bytes.left(a_capo).split(' ');
    if (campi.size() != 3 || campi[0] != "quorvia-record")
        return std::nullopt;
    bool ok1 = false;
    bool ok2 = false;
    const qsizetype n1 = campi[1].toLongLong(&ok1);
    const qsizetype n2 = campi[2].toLongLong(&ok2);
    if (!ok1 || !ok2 || n1 < 0 || n2 < 0 || bytes.size() - a_capo - 1 != n1 + n2)
        return std::nullopt;
    return std::pair{bytes.mid(a_capo + 1, n1), bytes.mid(a_capo + 1 + n1, n2)};
}

// Writes the whole text into fd (when ok so far), brings it to the disk and
// closes fd. The text must be on the disk before any rename makes it the
// record: a failed sync or close is a failed write, since a full disk or an
// I/O error can show only there.
bool scriviEChiudi(kit::FileSystem& files, int fd, const QByteArray& testo, bool ok)
{
    qsizetype fatto = 0;
    while (ok && fatto < testo.size()) {
        const ssize_t n = files.write(fd, testo.constData() + fatto, size_t(testo.size() - fatto));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            fatto += n;
    }
    ok = ok && files.fsync(fd) == 0;
    ok = files.close(fd) == 0 && ok;
    return ok;
}

} // namespace

CoppiaRecord::CoppiaRecord(const QString& cartellaRecord, const QString& filePunteggio, const QString& fileNome,
                           kit::FileSystem& calls)
    : cartellaTesto(cartellaRecord)
    , cartella(QFile::encodeName(cartellaRecord))
    , punteggio{QFile::encodeName(filePunteggio), QFile::encodeName(filePunteggio) + ".nuovo"}
    , nome{QFile::encodeName(fileNome), QFile::encodeName(fileNome) + ".nuovo"}
    , diario(cartella + "/record.diario")
    , diarioNuovo(cartella + "/record.diario.nuovo")
    , files(calls)
{
}

CoppiaRecord::Blocco::~Blocco()
{
    // Closing the folder's last descriptor drops the lock.
    if (fd >= 0)
        files->close(fd);
}

CoppiaRecord::Blocco CoppiaRecord::blocca(int attesa) const
{
    // The folder itself is locked: it is there whenever the pair is, every
    // user who can read it can open it, and nobody can put anything in its
    // place that would keep the game from locking it.
    const int fd = files.open(cartella.constData(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {files, -1, Blocco::Stato::Impossibile};
    // The wait is counted in pauses, not read from a clock, so that a pause
    // cut short by the system cannot make it spin.
    int pause = 0;
    for (;;) {
        if (files.flock(fd, LOCK_EX | LOCK_NB) == 0)
            return {files, fd, Blocco::Stato::Preso};
        if (errno == EINTR)
            continue;
        // EWOULDBLOCK is another copy holding it; anything else (EBADF where
        // the file system takes exclusive locks only on files open for
        // writing, ENOLCK, EINVAL) says that no copy can have it.
        if (errno != EWOULDBLOCK || pause >= attesa / intervalloBlocco) {
            const bool occupato = errno == EWOULDBLOCK;
            files.close(fd);
            return {files, -1, occupato ? Blocco::Stato::Occupato : Blocco::Stato::Impossibile};
        }
        ++pause;
        files.lockRetryPause(intervalloBlocco);
    }
}

std::optional<QByteArray> CoppiaRecord::leggi(const QString& percorso) const
{
    return leggi(QFile::encodeName(percorso), limite);
}

std::optional<QByteArray> CoppiaRecord::leggi(const QByteArray& percorso, qint64 massimo) const
{
    // The kind is checked before the file is opened, so that no device is
    // opened at all, and again on the open file, which is the one read.
    struct stat info {};
    if (files.stat(percorso.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > massimo)
        return std::nullopt;
    const int fd = files.open(percorso.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    bool ok = files.fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // One byte more than the bound tells a file that grew past it.
    char buffer[4096];
    while (ok) {
        const ssize_t n = files.read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes.append(buffer, n);
        ok = bytes.size() <= massimo;
    }
    files.close(fd);
    if (!ok)
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> CoppiaRecord::leggiOVuoto(const QByteArray& percorso) const
{
    struct stat info {};
    if (files.stat(percorso.constData(), &info) != 0 && errno == ENOENT)
        return QByteArray();
    return leggi(percorso, limite);
}

bool CoppiaRecord::creaSeManca(const QString& percorso, bool* creato) const
{
    *creato = false;
    const QByteArray path = QFile::encodeName(percorso);
    struct stat info {};
    if (files.stat(path.constData(), &info) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    const int fd = files.open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    *creato = true;
    return files.close(fd) == 0;
}

bool CoppiaRecord::rimuovi(const QByteArray& percorso) const
{
    return files.unlink(percorso.constData()) == 0 || errno == ENOENT;
}

bool CoppiaRecord::sincronizzaCartella() const
{
    const int fd = files.open(cartella.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = files.fsync(fd) == 0;
    return files.close(fd) == 0 && ok;
}

bool CoppiaRecord::scriviFile(const QByteArray& percorso, const QByteArray& testo, mode_t modo,
                              bool* cartellaChiusa) const
{
    const int fd = files.open(percorso.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (cartellaChiusa)
            *cartellaChiusa = errno == EACCES;
        return false;
    }
    // A file replaced keeps the permissions of the one it replaces.
    const bool ok = modo == 0 || ::fchmod(fd, modo & 07777) == 0;
    return scriviEChiudi(files, fd, testo, ok);
}

bool CoppiaRecord::scriviDiario(const QByteArray& testoPunteggio, const QByteArray& testoNome,
                                bool* cartellaChiusa) const
{
    if (!scriviFile(diarioNuovo, testoDiario(testoPunteggio, testoNome), 0, cartellaChiusa)) {
        rimuovi(diarioNuovo);
        return false;
    }
    return true;
}

bool CoppiaRecord::sostituisci(const File& file, const QByteArray& testo) const
{
    if (scriviFile(file.nuovo, testo, file.modo) && files.rename(file.nuovo.constData(), file.percorso.constData()) == 0)
        return true;
    rimuovi(file.nuovo);
    return false;
}

// Brings one file to the text of the journal: its own new text when that was
// written out whole, or the journal's copy.
bool CoppiaRecord::porta(const File& file, const QByteArray& testo) const
{
    if (leggi(file.percorso, limite) == testo)
        return rimuovi(file.nuovo);
    if (leggi(file.nuovo, limite) == testo && files.rename(file.nuovo.constData(), file.percorso.constData()) == 0)
        return true;
    File stesso = file;
    scrivibile(stesso);
    return sostituisci(stesso, testo);
}

bool CoppiaRecord::completa()
{
    struct stat info {};
    bool cambiata = false;
    if (files.stat(diario.constData(), &info) == 0) {
        // The journal comes into place by a rename, whole; one that cannot
        // be read is not ours and names no pair.
        const auto letto = leggi(diario, 2 * limite + 64);
        const auto coppia = letto ? leggiTestoDiario(*letto) : std::nullopt;
        if (coppia && (!porta(punteggio, coppia->first) || !porta(nome, coppia->second)))
            return false;
        if (!rimuovi(diario))
            return false;
        cambiata = true;
    }
    bool ok = true;
    for (const QByteArray* avanzo : {&diarioNuovo, &punteggio.nuovo, &nome.nuovo}) {
        if (files.stat(avanzo->constData(), &info) == 0) {
            ok = rimuovi(*avanzo) && ok;
            cambiata = true;
        }
    }
    // Only a folder that changed is brought to disk: every start comes here,
    // nearly always to find nothing to do.
    if (cambiata)
        sincronizzaCartella();
    return ok;
}

bool CoppiaRecord::scrivibile(File& file) const
{
    struct stat info {};
    if (files.stat(file.percorso.constData(), &info) != 0) {
        file.modo = 0;
        return errno == ENOENT;
    }
    if (!S_ISREG(info.st_mode))
        return false;
    // The same test as opening it for writing would be, for root too when
    // root works with the rights of another user; it changes nothing.
    const int fd = files.open(file.percorso.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    files.close(fd);
    file.modo = info.st_mode;
    return true;
}

bool CoppiaRecord::riscrivi(const QByteArray& percorso, const QByteArray& testo) const
{
    const int fd = files.open(percorso.constData(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    return scriviEChiudi(files, fd, testo, true);
}

// The folder takes no new file, so the two files are rewritten where they
// are. That costs what the journal gives: a process stopped in the middle
// leaves a file cut short or the new score beside the old name, and nothing
// at the next load can tell or repair it. What is kept: a file that fails is
// written back with its old text, and the score with it.
CoppiaRecord::Esito CoppiaRecord::scriviAlPosto(const QByteArray& testoPunteggio, const QByteArray& testoNome,
                                                const QByteArray& vecchioPunteggio,
                                                const QByteArray& vecchioNome) const
{
    if (!riscrivi(punteggio.percorso, testoPunteggio))
        return riscrivi(punteggio.percorso, vecchioPunteggio) ? Esito::NonScritto : Esito::Incerto;
    if (!riscrivi(nome.percorso, testoNome)) {
        const bool nomeRimesso = riscrivi(nome.percorso, vecchioNome);
        const bool punteggioRimesso = riscrivi(punteggio.percorso, vecchioPunteggio);
        return nomeRimesso && punteggioRimesso ? Esito::NonScritto : Esito::Incerto;
    }
    return Esito::Scritto;
}

// The score has its new text and the name its old one. A journal of the old
// pair replaces the new one by one rename, so that from then on a stop
// completes the old pair, and the old score goes back.
bool CoppiaRecord::ripristina(const QByteArray& vecchioPunteggio, const QByteArray& vecchioNome) const
{
    if (!scriviDiario(vecchioPunteggio, vecchioNome) || files.rename(diarioNuovo.constData(), diario.constData()) != 0)
        return false;
    if (!sostituisci(punteggio, vecchioPunteggio) || !rimuovi(nome.nuovo))
        return false;
    if (!rimuovi(diario))
        return false;
    sincronizzaCartella();
    return true;
}

CoppiaRecord::Esito CoppiaRecord::scrivi(const QByteArray& testoPunteggio, const QByteArray& testoNome,
                                         const std::function<bool(const QByteArray&)>& battuto)
{
    const auto lock = blocca();
    if (!lock || !completa())
        return Esito::NonScritto;
    // Another copy of the game may have kept a record since this one read
    // its own: the record stored now is the one to beat.
    const auto vecchioPunteggio = leggiOVuoto(punteggio.percorso);
    const auto vecchioNome = leggiOVuoto(nome.percorso);
    if (!vecchioPunteggio || !vecchioNome)
        return Esito::NonScritto;
    if (!battuto(*vecchioPunteggio))
        return Esito::NonPiuBattuto;
    // Neither file is written that the next load would not read.
    if (testoPunteggio.size() > limite || testoNome.size() > limite)
        return Esito::NonScritto;
    // A record file that cannot be written is not replaced either, though
    // the folder would let a rename do it.
    if (!scrivibile(punteggio) || !scrivibile(nome))
        return Esito::NonScritto;

    bool cartellaChiusa = false;
    if (!scriviDiario(testoPunteggio, testoNome, &cartellaChiusa)) {
        if (cartellaChiusa && punteggio.modo != 0 && nome.modo != 0)
            return scriviAlPosto(testoPunteggio, testoNome, *vecchioPunteggio, *vecchioNome);
        return Esito::NonScritto;
    }
    if (!scriviFile(punteggio.nuovo, testoPunteggio, punteggio.modo)
        || !scriviFile(nome.nuovo, testoNome, nome.modo)) {
        rimuovi(diarioNuovo);
        rimuovi(punteggio.nuovo);
        rimuovi(nome.nuovo);
        return Esito::NonScritto;
    }

    // The commit: from this rename on, the new pair is the one that stands.
    if (files.rename(diarioNuovo.constData(), diario.constData()) != 0) {
        rimuovi(diarioNuovo);
        rimuovi(punteggio.nuovo);
        rimuovi(nome.nuovo);
        return Esito::NonScritto;
    }
    // The journal must be on the disk before the first file is replaced.
    if (!sincronizzaCartella() || files.rename(punteggio.nuovo.constData(), punteggio.percorso.constData()) != 0) {
        if (!rimuovi(diario))
            return Esito::Incerto;
        rimuovi(punteggio.nuovo);
        rimuovi(nome.nuovo);
        return Esito::NonScritto;
    }
    if (files.rename(nome.nuovo.constData(), nome.percorso.constData()) != 0)
        return ripristina(*vecchioPunteggio, *vecchioNome) ? Esito::NonScritto : Esito::Incerto;
    // The pair is whole whatever follows: a journal left behind names the
    // pair the files already hold, and the next load removes it.
    rimuovi(diario);
    sincronizzaCartella();
    return Esito::Scritto;
}

} // namespace game
