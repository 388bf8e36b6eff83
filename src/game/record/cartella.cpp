// The file calls of a record folder, the link rule and the trust table.

#include "cartella.h"

#include "diario.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace game {

namespace {

// The table of Cartella::fidato, a row for each Uso in its order.
struct Regola {
    bool giocatore;
    bool root;
    bool padrone;
    bool altri;
};
constexpr Regola regole[] = {
    /* Diario */          {true, true, true, false},
    /* Collegamento */    {true, false, true, false},
    /* CartellaDiStato */ {true, false, false, false},
};

} // namespace

QByteArray cartellaDi(const QByteArray& percorso)
{
    const qsizetype barra = percorso.lastIndexOf('/');
    return barra <= 0 ? QByteArray(barra == 0 ? "/" : ".") : percorso.left(barra);
}

FileRecord::FileRecord(const QByteArray& percorso)
    : percorso(percorso), reale(percorso), cartella(cartellaDi(percorso)), nuovo(percorso + ".nuovo")
{
}

bool Cartella::fidato(Uso uso, uid_t proprietario, const QByteArray& suaCartella) const
{
    const Regola& regola = regole[int(uso)];
    if (proprietario == ::geteuid())
        return regola.giocatore;
    if (proprietario == 0 && regola.root)
        return true;
    if (!regola.padrone && !regola.altri)
        return false;
    struct stat info {};
    if (files.stat(suaCartella.constData(), &info) != 0)
        return false;
    return info.st_uid == proprietario ? regola.padrone : regola.altri;
}

std::optional<QByteArray> Cartella::leggi(const QString& percorso) const
{
    return leggi(QFile::encodeName(percorso), Diario::limiteTesto);
}

std::optional<QByteArray> Cartella::leggi(const QByteArray& percorso, qint64 massimo) const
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

std::optional<QByteArray> Cartella::leggiOVuoto(const QByteArray& percorso) const
{
    struct stat info {};
    if (files.stat(percorso.constData(), &info) != 0 && errno == ENOENT)
        return QByteArray();
    return leggi(percorso, Diario::limiteTesto);
}

bool Cartella::creaSeManca(const QString& percorso, bool* creato) const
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
bool Cartella::daiAllaCartella(int fd, const QByteArray& percorso) const
{
    struct stat info {};
    if (::geteuid() != 0 || files.stat(cartellaDi(percorso).constData(), &info) != 0 || info.st_uid == 0)
        return true;
    return files.fchown(fd, info.st_uid, info.st_gid) == 0 || errno == EPERM;
}

void Cartella::rimuoviSeVuoto(const QString& percorso) const
{
    const QByteArray path = QFile::encodeName(percorso);
    struct stat info {};
    if (files.stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
        files.unlink(path.constData());
}

Cartella::Seguito Cartella::segui(FileRecord& file) const
{
    // Each link on the way must be trusted (see the table); once a link of
    // another user than the player is followed, every later one must be the
    // player's or that user's, and so must the file they lead to: root
    // playing in a player's folder must not write root's files through the
    // player's link.
    QByteArray fine = file.percorso;
    uid_t altro = ::geteuid();
    for (int salti = 0;; ++salti) {
        struct stat link {};
        if (files.lstat(fine.constData(), &link) != 0) {
            if (errno != ENOENT)
                return Seguito::Inadatto;
            break;
        }
        if (!S_ISLNK(link.st_mode))
            break;
        if (salti >= 40)
            return Seguito::Inadatto;
        if (link.st_uid != ::geteuid()
            && (!fidato(Uso::Collegamento, link.st_uid, cartellaDi(fine))
                || (altro != ::geteuid() && altro != link.st_uid)))
            return Seguito::Altrui;
        if (link.st_uid != ::geteuid())
            altro = link.st_uid;
        char testo[PATH_MAX];
        const ssize_t n = files.readlink(fine.constData(), testo, sizeof testo);
        if (n <= 0 || size_t(n) >= sizeof testo)
            return Seguito::Inadatto;
        const QByteArray dove(testo, n);
        fine = dove.startsWith('/') ? dove : cartellaDi(fine) + '/' + dove;
    }
    char risolto[PATH_MAX + 1];
    if (files.realpath(fine.constData(), risolto)) {
        file.reale = risolto;
    } else if (errno == ENOENT) {
        file.reale = file.percorso;
    } else {
        return Seguito::Inadatto;
    }
    file.cartella = cartellaDi(file.reale);
    file.nuovo = file.reale + ".nuovo";
    struct stat info {};
    file.modo = 0;
    if (files.stat(file.reale.constData(), &info) != 0)
        return errno == ENOENT ? Seguito::Fatto : Seguito::Inadatto;
    if (!S_ISREG(info.st_mode))
        return Seguito::Inadatto;
    if (altro != ::geteuid() && info.st_uid != altro)
        return Seguito::Altrui;
    file.modo = info.st_mode;
    file.proprietario = info.st_uid;
    file.gruppo = info.st_gid;
    file.dispositivo = info.st_dev;
    file.inode = info.st_ino;
    return Seguito::Fatto;
}

bool Cartella::scrivibile(const FileRecord& file) const
{
    if (file.modo == 0)
        return true;
    const int fd = files.open(file.reale.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    files.close(fd);
    return true;
}

// Writes the whole text into fd (when ok so far), brings it to the disk and
// closes fd. The text must be on the disk before any rename makes it the
// record: a failed sync or close is a failed write, since a full disk or an
// I/O error can show only there.
bool Cartella::scriviEChiudi(int fd, const QByteArray& testo, bool ok) const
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

// Root saving a player's record leaves the files the player's. An owner that
// cannot be given (EPERM: an ordinary user cannot give files away) leaves the
// file the saver's, who could write the old one too.
bool Cartella::scriviNuovo(const QByteArray& percorso, const QByteArray& testo, const FileRecord* sostituito,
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
    return scriviEChiudi(fd, testo, ok);
}

bool Cartella::sostituisci(const FileRecord& file, const QByteArray& testo) const
{
    if (scriviNuovo(file.nuovo, testo, &file) && rename(file.nuovo, file.reale))
        return true;
    unlink(file.nuovo);
    return false;
}

bool Cartella::sovrascrivi(const FileRecord& file, const QByteArray& testo) const
{
    const int fd = files.open(file.reale.constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    return scriviEChiudi(fd, testo, true);
}

bool Cartella::rename(const QByteArray& da, const QByteArray& a) const
{
    return files.rename(da.constData(), a.constData()) == 0;
}

bool Cartella::unlink(const QByteArray& percorso) const
{
    return files.unlink(percorso.constData()) == 0 || errno == ENOENT;
}

bool Cartella::fsync(const QByteArray& cartella) const
{
    const int fd = files.open(cartella.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Some file systems sync no folder and say so: nothing is left to do.
    const bool ok = files.fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    return files.close(fd) == 0 && ok;
}

int Cartella::stat(const QByteArray& percorso, struct stat* info) const
{
    return files.stat(percorso.constData(), info);
}

int Cartella::lstat(const QByteArray& percorso, struct stat* info) const
{
    return files.lstat(percorso.constData(), info);
}

int Cartella::mkdir(const QByteArray& percorso, mode_t modo) const
{
    return files.mkdir(percorso.constData(), modo);
}

} // namespace game
