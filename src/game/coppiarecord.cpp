#include "coppiarecord.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace game {

namespace {

// The journal's first line: its form, then the lengths of the texts that
// follow it, in this order: old score, old name, new score, new name, folder.
const QByteArray intestazione = QByteArrayLiteral("quorvia-record 2");
// The earlier form: "quorvia-record", the new score's length, the new name's.
const QByteArray intestazione1 = QByteArrayLiteral("quorvia-record");
constexpr qint64 limiteCartella = PATH_MAX;
constexpr qsizetype limiteRiga = 128;

// A length as the journal writes it: decimal digits, no sign, no leading
// zero, at most massimo. Nothing for anything else.
std::optional<qint64> lunghezza(const QByteArray& campo, qint64 massimo)
{
    if (campo.isEmpty() || campo.size() > 6 || (campo.size() > 1 && campo[0] == '0'))
        return std::nullopt;
    qint64 n = 0;
    for (const char c : campo) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n > massimo)
        return std::nullopt;
    return n;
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

QByteArray cartellaDi(const QByteArray& percorso)
{
    const qsizetype barra = percorso.lastIndexOf('/');
    return barra <= 0 ? QByteArray(barra == 0 ? "/" : ".") : percorso.left(barra);
}

} // namespace

QByteArray CoppiaRecord::testoDiario(const Diario& d)
{
    QByteArray testo = intestazione;
    for (const QByteArray* t : {&d.vecchio[0], &d.vecchio[1], &d.nuovo[0], &d.nuovo[1], &d.cartella})
        testo += ' ' + QByteArray::number(t->size());
    return testo + '\n' + d.vecchio[0] + d.vecchio[1] + d.nuovo[0] + d.nuovo[1] + d.cartella;
}

std::optional<CoppiaRecord::Diario> CoppiaRecord::leggiDiario(const QByteArray& bytes)
{
    const qsizetype aCapo = bytes.indexOf('\n');
    if (aCapo < 0 || aCapo > limiteRiga)
        return std::nullopt;
    const QList<QByteArray> campi = bytes.left(aCapo).split(' ');
    Diario d;
    QList<QByteArray*> testi;
    if (campi.size() == 7 && campi[0] + ' ' + campi[1] == intestazione) {
        testi = {&d.vecchio[0], &d.vecchio[1], &d.nuovo[0], &d.nuovo[1], &d.cartella};
    } else if (campi.size() == 3 && campi[0] == intestazione1) {
        d.versione1 = true;
        testi = {&d.nuovo[0], &d.nuovo[1]};
    } else {
        return std::nullopt;
    }
    const qsizetype primo = campi.size() - testi.size();
    // Each length is bounded before any is added, so the sum cannot overflow.
    qint64 inizio = aCapo + 1;
    for (qsizetype i = 0; i < testi.size(); ++i) {
        const bool ultimo = !d.versione1 && i == testi.size() - 1;
        const auto n = lunghezza(campi[primo + i], ultimo ? limiteCartella : limite);
        if (!n || *n > bytes.size() - inizio)
            return std::nullopt;
        *testi[i] = bytes.mid(inizio, *n);
        inizio += *n;
    }
    if (inizio != bytes.size())
        return std::nullopt;
    return d;
}

QByteArray CoppiaRecord::cartellaDiStato()
{
    QByteArray base = qgetenv("XDG_STATE_HOME");
    if (!base.startsWith('/')) {
        const QByteArray casa = qgetenv("HOME");
        if (!casa.startsWith('/'))
            return {};
        base = casa + "/.local/state";
    }
    return base + "/quorvia";
}

CoppiaRecord::CoppiaRecord(const QString& cartellaRecord, const QString& filePunteggio, const QString& fileNome,
                           kit::FileSystem& calls, const QByteArray& cartellaStato)
    : cartella(QFile::encodeName(cartellaRecord))
    , chiave(QFile::encodeName(QDir::cleanPath(cartellaRecord)))
    , diario(cartella + "/record.diario")
    , diarioNuovo(cartella + "/record.diario.nuovo")
    , statoCartella(cartellaStato)
    , files(calls)
{
    for (const auto& [file, percorso] : {std::pair{&punteggio, &filePunteggio}, std::pair{&nome, &fileNome}}) {
        file->percorso = QFile::encodeName(*percorso);
        file->bersaglio = file->percorso;
        file->cartella = cartellaDi(file->percorso);
        file->nuovo = file->percorso + ".nuovo";
    }
    // One journal a record folder, named after it: another folder's never
    // comes in its place.
    if (!statoCartella.isEmpty()) {
        diarioDiStato = statoCartella + "/record-"
            + QCryptographicHash::hash(chiave, QCryptographicHash::Sha1).toHex() + ".diario";
        diarioDiStatoNuovo = diarioDiStato + ".nuovo";
    }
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
    const bool ok = daiAllaCartella(fd, path);
    return files.close(fd) == 0 && ok;
}

// Root making a record file in a player's folder gives it to the folder's
// owner: a file of root's would stay unwritable to the player's own game.
// An owner that cannot be given (EPERM) leaves the file root's.
bool CoppiaRecord::daiAllaCartella(int fd, const QByteArray& percorso) const
{
    struct stat info {};
    if (::geteuid() != 0 || files.stat(cartellaDi(percorso).constData(), &info) != 0 || info.st_uid == 0)
        return true;
    return files.fchown(fd, info.st_uid, info.st_gid) == 0 || errno == EPERM;
}

void CoppiaRecord::rimuoviSeVuoto(const QString& percorso) const
{
    const QByteArray path = QFile::encodeName(percorso);
    struct stat info {};
    if (files.stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
        files.unlink(path.constData());
}

bool CoppiaRecord::rimuovi(const QByteArray& percorso) const
{
    return files.unlink(percorso.constData()) == 0 || errno == ENOENT;
}

bool CoppiaRecord::sincronizza(const QByteArray& daSincronizzare) const
{
    const int fd = files.open(daSincronizzare.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Some file systems sync no folder and say so: nothing is left to do.
    const bool ok = files.fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    return files.close(fd) == 0 && ok;
}

// The folders the renames of a save changed, when they are not the record
// folder itself, which is brought to disk with the journal's removal.
bool CoppiaRecord::sincronizzaCartelleDeiFile() const
{
    bool ok = punteggio.cartella == cartella || sincronizza(punteggio.cartella);
    if (nome.cartella != cartella && nome.cartella != punteggio.cartella)
        ok = sincronizza(nome.cartella) && ok;
    return ok;
}

// Follows a link to the file it names and takes that file's kind and mode.
// False for an entry that is no regular file, a path that cannot be
// followed, or a link of another user.
bool CoppiaRecord::risolvi(File& file) const
{
    // Each link on the way is followed only when it belongs to the player or
    // to the owner of the folder it lies in, as the kernel's rule for shared
    // temporary folders has it: in a folder others can write, another user's
    // link would have the game write any file the player can. A link of the
    // folder's owner leads only to a file of that owner: root playing in a
    // player's folder must not write root's files through the player's link.
    QByteArray fine = file.percorso;
    uid_t altro = ::geteuid();
    for (int salti = 0;; ++salti) {
        struct stat link {};
        if (files.lstat(fine.constData(), &link) != 0) {
            if (errno != ENOENT)
                return false;
            break;
        }
        if (!S_ISLNK(link.st_mode))
            break;
        struct stat suaCartella {};
        if (salti >= 40
            || (link.st_uid != ::geteuid()
                && (files.stat(cartellaDi(fine).constData(), &suaCartella) != 0 || suaCartella.st_uid != link.st_uid
                    || (altro != ::geteuid() && altro != link.st_uid))))
            return false;
        if (link.st_uid != ::geteuid())
            altro = link.st_uid;
        char testo[PATH_MAX];
        const ssize_t n = files.readlink(fine.constData(), testo, sizeof testo);
        if (n <= 0 || size_t(n) >= sizeof testo)
            return false;
        const QByteArray dove(testo, n);
        fine = dove.startsWith('/') ? dove : cartellaDi(fine) + '/' + dove;
    }
    char risolto[PATH_MAX + 1];
    if (files.realpath(fine.constData(), risolto)) {
        file.bersaglio = risolto;
    } else if (errno == ENOENT) {
        file.bersaglio = file.percorso;
    } else {
        return false;
    }
    file.cartella = cartellaDi(file.bersaglio);
    file.nuovo = file.bersaglio + ".nuovo";
    struct stat info {};
    file.modo = 0;
    if (files.stat(file.bersaglio.constData(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISREG(info.st_mode) || (altro != ::geteuid() && info.st_uid != altro))
        return false;
    file.modo = info.st_mode;
    file.proprietario = info.st_uid;
    file.gruppo = info.st_gid;
    file.disco = info.st_dev;
    file.nodo = info.st_ino;
    return true;
}

// The same test as opening the file for writing would be, for root too when
// root works with the rights of another user; it changes nothing. A missing
// file counts as writable: a rename makes it.
bool CoppiaRecord::scrivibile(const File& file) const
{
    if (file.modo == 0)
        return true;
    const int fd = files.open(file.bersaglio.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    files.close(fd);
    return true;
}

CoppiaRecord::Stato CoppiaRecord::esamina(const QByteArray& percorsoDiario, bool alPosto, Diario* trovato) const
{
    const auto bytes = leggi(percorsoDiario, 4 * limite + limiteCartella + limiteRiga);
    const auto d = bytes ? leggiDiario(*bytes) : std::nullopt;
    // The state folder's journals are named after their folder, and say it.
    if (!d || (alPosto ? d->versione1 || d->cartella != chiave : !d->cartella.isEmpty()))
        return Stato::Estranea;
    const File* coppia[2] = {&punteggio, &nome};
    for (int i = 0; i < 2; ++i) {
        const auto testo = leggiOVuoto(coppia[i]->bersaglio);
        if (!testo)
            return Stato::Estranea;
        bool suo = false;
        if (d->versione1) {
            // That form names the new pair only: it is trusted only as that
            // version leaves it between its commit and its last rename,
            // with each new text in its file or still beside it.
            suo = *testo == d->nuovo[i] || leggi(coppia[i]->nuovo, limite) == d->nuovo[i];
        } else if (alPosto) {
            // A rewrite in place cut short leaves the start of a text.
            suo = d->nuovo[i].startsWith(*testo) || d->vecchio[i].startsWith(*testo);
        } else {
            suo = *testo == d->vecchio[i] || *testo == d->nuovo[i];
        }
        if (!suo)
            return Stato::Estranea;
    }
    *trovato = *d;
    return Stato::Impegnata;
}

// Each file gets the journal's new text: by renaming its new text when that
// was written out whole, or by writing the journal's copy.
bool CoppiaRecord::completaPerRinomina(const Diario& d)
{
    File* coppia[2] = {&punteggio, &nome};
    for (int i = 0; i < 2; ++i) {
        const File& file = *coppia[i];
        if (leggiOVuoto(file.bersaglio) == d.nuovo[i])
            continue;
        if (leggi(file.nuovo, limite) == d.nuovo[i]
            && files.rename(file.nuovo.constData(), file.bersaglio.constData()) == 0)
            continue;
        if (!sostituisci(file, d.nuovo[i]))
            return false;
    }
    return sincronizzaCartelleDeiFile();
}

bool CoppiaRecord::completaAlPosto(const Diario& d)
{
    File* coppia[2] = {&punteggio, &nome};
    for (int i = 0; i < 2; ++i) {
        if (leggiOVuoto(coppia[i]->bersaglio) != d.nuovo[i] && !sovrascrivi(*coppia[i], d.nuovo[i]))
            return false;
    }
    return true;
}

bool CoppiaRecord::riordina()
{
    if (!risolvi(punteggio) || !risolvi(nome))
        return false;
    struct stat info {};
    bool cambiata = false;
    Diario d;
    if (files.lstat(diario.constData(), &info) == 0) {
        // Only the player, root or the folder's owner can have written a
        // journal to follow: in a shared folder another user's would have
        // the player's game rewrite files that user cannot write. Such a
        // journal that names the pair the files hold may be that user's save
        // cut short: it is left to that user's next start, and the pair is
        // not used meanwhile. Any other is dropped, and one that cannot be
        // removed (a sticky folder) is a leftover that does not count.
        struct stat suaCartella {};
        const bool fidato = info.st_uid == ::geteuid() || info.st_uid == 0
            || (files.stat(cartella.constData(), &suaCartella) == 0 && suaCartella.st_uid == info.st_uid);
        if (esamina(diario, false, &d) == Stato::Impegnata && (!fidato || !completaPerRinomina(d)))
            return false;
        if (!rimuovi(diario) && fidato)
            return false;
        cambiata = true;
    } else if (errno != ENOENT) {
        return false;
    }
    // A journal in a state folder that another user could have written is
    // not read, and not removed.
    if (!diarioDiStato.isEmpty()) {
        if (files.stat(diarioDiStato.constData(), &info) == 0) {
            if (cartellaDiStatoFidata()) {
                if (esamina(diarioDiStato, true, &d) == Stato::Impegnata && !completaAlPosto(d))
                    return false;
                if (!rimuovi(diarioDiStato))
                    return false;
            }
        } else if (errno != ENOENT && errno != ENOTDIR && errno != EACCES) {
            return false;
        }
    }
    for (const QByteArray* avanzo : {&diarioNuovo, &punteggio.nuovo, &nome.nuovo, &diarioDiStatoNuovo}) {
        if (!avanzo->isEmpty() && files.stat(avanzo->constData(), &info) == 0) {
            rimuovi(*avanzo);
            cambiata = true;
        }
    }
    // Only a folder that changed is brought to disk: every start comes here,
    // nearly always to find nothing to do.
    if (cambiata)
        sincronizza(cartella);
    return true;
}

// A new file; when it is to replace an existing one (sostituito), it takes
// that file's permissions, and its owner where the owner differs: root saving
// a player's record leaves the files the player's. An owner that cannot be
// given (EPERM: an ordinary user cannot give files away) leaves the file the
// saver's, who could write the old one too.
bool CoppiaRecord::scriviNuovo(const QByteArray& percorso, const QByteArray& testo, const File* sostituito,
                               bool* cartellaChiusa) const
{
    const int fd = files.open(percorso.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (cartellaChiusa)
            *cartellaChiusa = errno == EACCES;
        return false;
    }
    bool ok = true;
    if (sostituito && sostituito->modo != 0) {
        if (sostituito->proprietario != ::geteuid() || sostituito->gruppo != ::getegid())
            ok = files.fchown(fd, sostituito->proprietario, sostituito->gruppo) == 0 || errno == EPERM;
        // After the owner: a change of owner clears the set-id bits.
        ok = ok && files.fchmod(fd, sostituito->modo & 07777) == 0;
    } else if (sostituito) {
        ok = daiAllaCartella(fd, percorso);
    }
    return scriviEChiudi(files, fd, testo, ok);
}

bool CoppiaRecord::sostituisci(const File& file, const QByteArray& testo) const
{
    if (scriviNuovo(file.nuovo, testo, &file)
        && files.rename(file.nuovo.constData(), file.bersaglio.constData()) == 0)
        return true;
    rimuovi(file.nuovo);
    return false;
}

bool CoppiaRecord::sovrascrivi(const File& file, const QByteArray& testo) const
{
    const int fd = files.open(file.bersaglio.constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    return scriviEChiudi(files, fd, testo, true);
}

CoppiaRecord::Esito CoppiaRecord::scrivi(const QByteArray& testoPunteggio, const QByteArray& testoNome,
                                         const std::function<bool(const QByteArray&)>& battuto)
{
    const auto lock = blocca();
    if (!lock)
        return Esito::Occupato;
    if (!riordina())
        return Esito::NonScritto;
    // Another copy of the game may have kept a record since this one read
    // its own: the record stored now is the one to beat.
    const auto vecchioPunteggio = leggiOVuoto(punteggio.bersaglio);
    const auto vecchioNome = leggiOVuoto(nome.bersaglio);
    if (!vecchioPunteggio || !vecchioNome)
        return Esito::NonScritto;
    if (!battuto(*vecchioPunteggio))
        return Esito::NonPiuBattuto;
    // Neither file is written that the next load would not read.
    if (testoPunteggio.size() > limite || testoNome.size() > limite)
        return Esito::NonScritto;
    // A record file that cannot be written is not replaced either, though
    // the folder would let a rename do it; nor are two names of one file.
    if (!scrivibile(punteggio) || !scrivibile(nome) || punteggio.bersaglio == nome.bersaglio
        || (punteggio.modo != 0 && nome.modo != 0 && punteggio.disco == nome.disco && punteggio.nodo == nome.nodo))
        return Esito::NonScritto;

    Diario d;
    d.vecchio[0] = *vecchioPunteggio;
    d.vecchio[1] = *vecchioNome;
    d.nuovo[0] = testoPunteggio;
    d.nuovo[1] = testoNome;
    bool cartellaChiusa = false;
    const Esito esito = salvaPerRinomina(d, &cartellaChiusa);
    if (cartellaChiusa && punteggio.modo != 0 && nome.modo != 0)
        return salvaAlPosto(d);
    return esito;
}

CoppiaRecord::Esito CoppiaRecord::salvaPerRinomina(const Diario& d, bool* cartellaChiusa)
{
    const auto toglieNuovi = [this] {
        rimuovi(punteggio.nuovo);
        rimuovi(nome.nuovo);
        rimuovi(diarioNuovo);
    };
    if (!scriviNuovo(punteggio.nuovo, d.nuovo[0], &punteggio, cartellaChiusa)
        || !scriviNuovo(nome.nuovo, d.nuovo[1], &nome, cartellaChiusa)
        || !scriviNuovo(diarioNuovo, testoDiario(d), nullptr, cartellaChiusa)) {
        toglieNuovi();
        return Esito::NonScritto;
    }
    // The commit: from this rename on, the next load completes the new pair.
    if (files.rename(diarioNuovo.constData(), diario.constData()) != 0) {
        toglieNuovi();
        return Esito::NonScritto;
    }
    // The journal must be on the disk before the first file is replaced;
    // until then, taking it away undoes the commit.
    if (!sincronizza(cartella) || files.rename(punteggio.nuovo.constData(), punteggio.bersaglio.constData()) != 0) {
        if (!rimuovi(diario))
            return Esito::Incerto;
        toglieNuovi();
        return Esito::NonScritto;
    }
    if (files.rename(nome.nuovo.constData(), nome.bersaglio.constData()) != 0)
        return annullaPerRinomina(d) ? Esito::NonScritto : Esito::Incerto;
    // The pair is whole whatever follows. The journal goes once the renames
    // are on the disk; one left behind names the pair the files hold, and
    // the next load only removes it.
    if (sincronizzaCartelleDeiFile() && rimuovi(diario))
        sincronizza(cartella);
    return Esito::Scritto;
}

// The score holds its new text, the name its old one: the old score goes
// back by the same safe replacement, and then the journal. A stop on the way
// leaves each file with one of the journal's texts, which the next load
// completes.
bool CoppiaRecord::annullaPerRinomina(const Diario& d)
{
    rimuovi(nome.nuovo);
    if (!sostituisci(punteggio, d.vecchio[0]) || !sincronizzaCartelleDeiFile() || !rimuovi(diario))
        return false;
    sincronizza(cartella);
    return true;
}

bool CoppiaRecord::cartellaDiStatoFidata() const
{
    struct stat info {};
    return files.stat(statoCartella.constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid() && (info.st_mode & 022) == 0;
}

// The state folder, made with its parents when missing, private to the
// player.
bool CoppiaRecord::preparaCartellaDiStato() const
{
    if (statoCartella.isEmpty())
        return false;
    struct stat info {};
    if (files.stat(statoCartella.constData(), &info) != 0) {
        for (qsizetype i = 1; i <= statoCartella.size(); ++i) {
            if (i < statoCartella.size() && statoCartella[i] != '/')
                continue;
            if (files.mkdir(statoCartella.left(i).constData(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    return cartellaDiStatoFidata();
}

// The folder takes no new file, so the two files are rewritten where they
// are, with the journal in the state folder: a stop in the middle leaves
// each file with its old text, its new one or the start of either, and the
// next load completes the new pair from the journal. Without a state folder
// nothing is written.
CoppiaRecord::Esito CoppiaRecord::salvaAlPosto(const Diario& nuovo)
{
    Diario d = nuovo;
    d.cartella = chiave;
    if (!preparaCartellaDiStato())
        return Esito::NonScritto;
    if (!scriviNuovo(diarioDiStatoNuovo, testoDiario(d), nullptr)
        || files.rename(diarioDiStatoNuovo.constData(), diarioDiStato.constData()) != 0) {
        rimuovi(diarioDiStatoNuovo);
        return Esito::NonScritto;
    }
    if (!sincronizza(statoCartella))
        return rimuovi(diarioDiStato) ? Esito::NonScritto : Esito::Incerto;
    if (!sovrascrivi(punteggio, d.nuovo[0]))
        return annullaAlPosto(d, false);
    if (!sovrascrivi(nome, d.nuovo[1]))
        return annullaAlPosto(d, true);
    // A journal left behind names the pair the files hold.
    rimuovi(diarioDiStato);
    return Esito::Scritto;
}

// A rewrite failed: the old texts go back where they are, and then the
// journal; what cannot be put back the next load completes to the new pair.
CoppiaRecord::Esito CoppiaRecord::annullaAlPosto(const Diario& d, bool nomeToccato)
{
    if ((nomeToccato && !sovrascrivi(nome, d.vecchio[1])) || !sovrascrivi(punteggio, d.vecchio[0])
        || !rimuovi(diarioDiStato))
        return Esito::Incerto;
    return Esito::NonScritto;
}

} // namespace game
