// The file calls of a record folder, the link rule and the trust table.

#include "cartella.h"

#include "diario.h"
#include "runtime.h"

#include <QList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <iterator>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

CartellaAperta::~CartellaAperta()
{
    if (fd >= 0)
        files.close(fd);
}

FileRecord::FileRecord(const QByteArray& percorso, const Voce& voce)
    : percorso(percorso), voce(voce), reale(voce), nuovo{voce.cartella, voce.nome + ".nuovo"}
{
}

Cartella::Cartella(const QByteArray& percorso, kit::FileSystem& files)
    : radice(percorso), files(files), cella(std::make_shared<Aperta>())
{
}

const Aperta& Cartella::aperta() const
{
    // O_PATH: a folder the player may walk but not read (0311) is still
    // one to work in; the lock and the folder's sync open it again.
    if (!*cella || (*cella)->fd < 0)
        *cella = std::make_shared<const CartellaAperta>(
            files, files.openat(AT_FDCWD, radice.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return *cella;
}

Voce Cartella::voceDi(const QString& percorso) const
{
    const QByteArray path = kit::encodePath(percorso);
    return voce(path.mid(path.lastIndexOf('/') + 1));
}

bool Cartella::fidato(Uso uso, uid_t proprietario, const Aperta& suaCartella) const
{
    const Regola& regola = regole[int(uso)];
    if (proprietario == ::geteuid())
        return regola.giocatore;
    if (proprietario == 0 && regola.root)
        return true;
    if (!regola.padrone && !regola.altri)
        return false;
    struct stat info {};
    if (fstat(suaCartella, &info) != 0)
        return false;
    return info.st_uid == proprietario ? regola.padrone : regola.altri;
}

std::optional<QByteArray> Cartella::leggi(const Voce& voce, qint64 massimo, struct stat* comeAperto) const
{
    // The kind is checked before the file is opened, so that no device is
    // opened at all, and again on the open file, which is the one read.
    struct stat info {};
    if (lstat(voce, &info) != 0)
        return std::nullopt;
    if (!S_ISREG(info.st_mode) || info.st_size > massimo) {
        errno = 0;
        return std::nullopt;
    }
    const int fd = files.openat(voce.fd(), voce.nome.constData(),
                                O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    int errore = 0;
    if (files.fstat(fd, &info) != 0)
        errore = errno;
    bool ok = errore == 0 && S_ISREG(info.st_mode);
    // One byte more than the bound tells a file that grew past it.
    char buffer[4096];
    while (ok) {
        const ssize_t n = files.read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            errore = ok ? 0 : errno;
            break;
        }
        bytes.append(buffer, n);
        ok = bytes.size() <= massimo;
    }
    files.close(fd);
    if (!ok) {
        // The close says nothing of the read.
        errno = errore;
        return std::nullopt;
    }
    if (comeAperto)
        *comeAperto = info;
    return bytes;
}

std::optional<QByteArray> Cartella::leggiOVuoto(const Voce& voce) const
{
    struct stat info {};
    if (lstat(voce, &info) != 0 && errno == ENOENT)
        return QByteArray();
    return leggi(voce, Diario::limiteTesto);
}

bool Cartella::creaSeManca(const QString& percorso, bool* creato) const
{
    *creato = false;
    const Voce file = voceDi(percorso);
    struct stat info {};
    if (files.fstatat(file.fd(), file.nome.constData(), &info, 0) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    const int fd = files.openat(file.fd(), file.nome.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    *creato = true;
    const bool ok = daiAllaCartella(fd, file.cartella);
    return files.close(fd) == 0 && ok;
}

// Root making a record file in a player's folder gives it to the folder's
// owner: a file of root's would stay unwritable to the player's own game.
// An owner that cannot be given (EPERM) leaves the file root's.
bool Cartella::daiAllaCartella(int fd, const Aperta& cartella) const
{
    struct stat info {};
    if (::geteuid() != 0 || fstat(cartella, &info) != 0 || info.st_uid == 0)
        return true;
    return files.fchown(fd, info.st_uid, info.st_gid) == 0 || errno == EPERM;
}

void Cartella::rimuoviSeVuoto(const QString& percorso) const
{
    const Voce file = voceDi(percorso);
    struct stat info {};
    if (lstat(file, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
        unlink(file);
}

// The folder of the path dove, from da when it is relative, opened a name
// at a time without following a link: the entry it names there. A folder
// on the way that is renamed or linked in later changes nothing, since its
// descriptor is the one used.
std::optional<Voce> Cartella::apriCammino(const Aperta& da, const QByteArray& dove) const
{
    Aperta qui = da;
    if (dove.startsWith('/'))
        qui = std::make_shared<const CartellaAperta>(files, files.openat(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    QList<QByteArray> nomi = dove.split('/');
    nomi.removeAll(QByteArray());
    nomi.removeAll(QByteArray("."));
    if (nomi.isEmpty())
        return Voce{qui, "."};
    const QByteArray ultimo = nomi.takeLast();
    for (const QByteArray& nome : nomi) {
        const int fd = files.openat(qui->fd, nome.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        qui = std::make_shared<const CartellaAperta>(files, fd);
    }
    return Voce{qui, ultimo};
}

Cartella::Seguito Cartella::segui(FileRecord& file) const
{
    // Each link on the way must be trusted (see the table); once a link of
    // another user than the player is followed, every later one must be the
    // player's or that user's, and so must the file they lead to: root
    // playing in a player's folder must not write root's files through the
    // player's link. A link in the folders on the way is not followed at
    // all: whoever owns such a folder could point it anywhere.
    Voce fine = file.voce;
    uid_t altro = ::geteuid();
    bool manca = false;
    for (int salti = 0;; ++salti) {
        struct stat link {};
        if (lstat(fine, &link) != 0) {
            if (errno != ENOENT)
                return Seguito::Inadatto;
            manca = true;
            break;
        }
        if (!S_ISLNK(link.st_mode))
            break;
        if (salti >= 40)
            return Seguito::Inadatto;
        if (link.st_uid != ::geteuid()
            && (!fidato(Uso::Collegamento, link.st_uid, fine.cartella)
                || (altro != ::geteuid() && altro != link.st_uid)))
            return Seguito::Altrui;
        if (link.st_uid != ::geteuid())
            altro = link.st_uid;
        char testo[PATH_MAX];
        const ssize_t n = files.readlinkat(fine.fd(), fine.nome.constData(), testo, sizeof testo);
        if (n <= 0 || size_t(n) >= sizeof testo)
            return Seguito::Inadatto;
        const auto dove = apriCammino(fine.cartella, QByteArray(testo, n));
        if (!dove) {
            if (errno != ENOENT)
                return Seguito::Inadatto;
            manca = true;
            break;
        }
        fine = *dove;
    }
    // A name that leads nowhere is given a file of its own by the save.
    file.reale = manca ? file.voce : fine;
    file.nuovo = {file.reale.cartella, file.reale.nome + ".nuovo"};
    file.modo = 0;
    file.perAltri = false;
    if (manca)
        return Seguito::Fatto;
    struct stat info {};
    if (lstat(file.reale, &info) != 0)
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
    file.nomi = info.st_nlink;
    file.perAltri = altro != ::geteuid();
    return Seguito::Fatto;
}

// Nobody else can make an entry there, so no other name of a file in it can
// be another user's doing.
bool Cartella::soloDelGiocatore(const Aperta& cartella) const
{
    struct stat info {};
    return fstat(cartella, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 022) == 0;
}

// With a hard link another user can give a private file of the player's a
// record file's name in a shared folder (where the system lets links be
// made to files of others): rewriting it in place would write the player's
// record into that file.
bool Cartella::riscrivibile(const FileRecord& file) const
{
    return file.nomi <= 1 || soloDelGiocatore(file.reale.cartella);
}

std::optional<QByteArray> Cartella::leggiIlSeguito(const FileRecord& file, bool* cambiato) const
{
    // Another user who can write the folder may put a hard link to a
    // private file of the player's at the name between segui and this read:
    // its text would go into a journal others can read.
    *cambiato = false;
    struct stat info {};
    if (file.modo == 0) {
        *cambiato = lstat(file.reale, &info) == 0 && S_ISREG(info.st_mode);
        return *cambiato ? std::nullopt : leggiOVuoto(file.reale);
    }
    auto testo = leggi(file.reale, Diario::limiteTesto, &info);
    if (!testo && lstat(file.reale, &info) != 0) {
        *cambiato = errno == ENOENT;
        return std::nullopt;
    }
    *cambiato = info.st_dev != file.dispositivo || info.st_ino != file.inode
        || (info.st_nlink > 1 && !soloDelGiocatore(file.reale.cartella));
    return *cambiato ? std::nullopt : testo;
}

namespace {

// Whether chi is in group: the user's groups as the system's user database
// gives them; a user it does not know may be in any.
bool nelGruppo(uid_t chi, gid_t gruppo)
{
    std::vector<char> buffer(16384);
    struct passwd voce {};
    struct passwd* trovato = nullptr;
    if (::getpwuid_r(chi, &voce, buffer.data(), buffer.size(), &trovato) != 0 || !trovato)
        return true;
    if (trovato->pw_gid == gruppo)
        return true;
    int quanti = 64;
    std::vector<gid_t> gruppi(static_cast<size_t>(quanti));
    while (::getgrouplist(trovato->pw_name, trovato->pw_gid, gruppi.data(), &quanti) < 0)
        gruppi.resize(size_t(quanti));
    gruppi.resize(size_t(quanti));
    return std::find(gruppi.cbegin(), gruppi.cend(), gruppo) != gruppi.cend();
}

} // namespace

// Making or renaming an entry takes writing and walking the folder; in a
// sticky folder, another's entry is replaced only by its owner or the
// folder's.
bool Cartella::sostituibileDa(uid_t chi, const FileRecord& file) const
{
    struct stat cartella {};
    if (chi == 0 || fstat(file.reale.cartella, &cartella) != 0)
        return true;
    const int spostamento = cartella.st_uid == chi ? 6 : nelGruppo(chi, cartella.st_gid) ? 3 : 0;
    if (((cartella.st_mode >> spostamento) & 03) != 03)
        return false;
    struct stat voce {};
    if ((cartella.st_mode & S_ISVTX) == 0 || cartella.st_uid == chi || lstat(file.reale, &voce) != 0)
        return true;
    return voce.st_uid == chi;
}

bool Cartella::scrivibile(const FileRecord& file) const
{
    if (file.modo == 0)
        return true;
    const int fd = files.openat(file.reale.fd(), file.reale.nome.constData(),
                                O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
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
    // The first call that failed says why, for the player's box.
    const int errore = ok ? 0 : errno;
    ok = files.close(fd) == 0 && ok;
    if (errore != 0)
        errno = errore;
    return ok;
}

// Root saving a player's record leaves the files the player's. An owner that
// cannot be given (EPERM: an ordinary user cannot give files away) leaves the
// file the saver's, who could write the old one too. O_EXCL: an entry left
// there by another user (who can make one in a shared folder) never gets the
// player's texts.
int Cartella::creaNuovo(const Voce& voce, mode_t modo, Rifiuto* rifiuto) const
{
    const int fd = files.openat(voce.fd(), voce.nome.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modo);
    if (fd < 0 && rifiuto && errno == EACCES)
        *rifiuto = Rifiuto::Cartella;
    else if (fd < 0 && rifiuto && errno == EEXIST)
        *rifiuto = Rifiuto::Preso;
    return fd;
}

namespace {

// The process's file mode mask. Linux tells it in /proc/self/status,
// which leaves it as it is; elsewhere it is read by setting the narrowest
// mask for a moment (a file another thread makes meanwhile comes out
// narrower, never wider).
mode_t maschera()
{
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char riga[256];
        unsigned valore = 0;
        bool letta = false;
        while (!letta && std::fgets(riga, sizeof riga, status))
            letta = std::sscanf(riga, "Umask: %o", &valore) == 1;
        std::fclose(status);
        if (letta)
            return static_cast<mode_t>(valore & 0777);
    }
    const mode_t m = ::umask(077);
    ::umask(m);
    return m;
}

} // namespace

// Every new file is made readable by its owner only, and widened to its
// mode once its owner is given: a user who opened it at its creation would
// keep a descriptor that reads whatever is written into it later.
bool Cartella::scriviNuovo(const Voce& voce, const QByteArray& testo, const FileRecord* sostituito,
                           Rifiuto* rifiuto) const
{
    const int fd = creaNuovo(voce, 0600, rifiuto);
    if (fd < 0)
        return false;
    bool ok = true;
    if (sostituito && sostituito->modo != 0) {
        // A file reached through another user's link must stay that user's:
        // one of the saver's there would make every later start refuse the
        // pair.
        if (sostituito->proprietario != ::geteuid() || sostituito->gruppo != ::getegid()) {
            ok = files.fchown(fd, sostituito->proprietario, sostituito->gruppo) == 0
                || (errno == EPERM && !sostituito->perAltri);
            if (!ok && errno == EPERM && rifiuto)
                *rifiuto = Rifiuto::Padrone;
        }
        // After the owner: a change of owner clears the set-id bits.
        ok = ok && files.fchmod(fd, sostituito->modo & 07777) == 0;
    } else {
        ok = (!sostituito || daiAllaCartella(fd, voce.cartella)) && files.fchmod(fd, 0666 & ~maschera()) == 0;
    }
    return scriviEChiudi(fd, testo, ok);
}

// The texts of a and b, copied into a journal, must not reach a user who
// could read neither file (a private file of the player's given a record
// name by a hard link, root's behind a child's link).
bool Cartella::scriviDiario(const Voce& voce, const QByteArray& testo, const FileRecord& a, const FileRecord& b,
                            Rifiuto* rifiuto) const
{
    const FileRecord* testi[] = {&a, &b};
    mode_t modo = 0666;
    for (const FileRecord* file : testi)
        modo &= file->modo != 0 ? file->modo : 0666;
    const int fd = creaNuovo(voce, 0600, rifiuto);
    if (fd < 0)
        return false;
    bool ok = true;
    struct stat cartella {};
    if (::geteuid() == 0 && fstat(voce.cartella, &cartella) == 0 && cartella.st_uid != 0
        && std::all_of(std::cbegin(testi), std::cend(testi), [&](const FileRecord* file) {
               return file->modo == 0 || file->proprietario == cartella.st_uid;
           }))
        ok = files.fchown(fd, cartella.st_uid, gid_t(-1)) == 0 || errno == EPERM;
    struct stat info {};
    ok = ok && files.fstat(fd, &info) == 0;
    if (ok && std::any_of(std::cbegin(testi), std::cend(testi), [&](const FileRecord* file) {
            return file->modo != 0 && file->gruppo != info.st_gid;
        }))
        modo &= 0707;
    const mode_t finale = 0600 | (modo & 066 & ~maschera());
    ok = ok && (finale == 0600 || files.fchmod(fd, finale) == 0);
    return scriviEChiudi(fd, testo, ok);
}

bool Cartella::sostituisci(const FileRecord& file, const QByteArray& testo, Rifiuto* rifiuto) const
{
    // A new text of an earlier save cut short may still lie there.
    unlink(file.nuovo);
    if (scriviNuovo(file.nuovo, testo, &file, rifiuto) && rename(file.nuovo, file.reale))
        return true;
    const int errore = errno;
    unlink(file.nuovo);
    errno = errore;
    return false;
}

bool Cartella::sovrascrivi(const FileRecord& file, const QByteArray& testo) const
{
    // Emptied only once it is known to be the file that was checked.
    const int fd = files.openat(file.reale.fd(), file.reale.nome.constData(),
                                O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = files.fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == file.dispositivo
        && info.st_ino == file.inode;
    if (ok && info.st_nlink > 1 && !soloDelGiocatore(file.reale.cartella)) {
        errno = EMLINK;
        ok = false;
    }
    ok = ok && files.ftruncate(fd, 0) == 0;
    return scriviEChiudi(fd, testo, ok);
}

bool Cartella::rename(const Voce& da, const Voce& a) const
{
    return files.renameat(da.fd(), da.nome.constData(), a.fd(), a.nome.constData()) == 0;
}

bool Cartella::unlink(const Voce& voce) const
{
    return files.unlinkat(voce.fd(), voce.nome.constData(), 0) == 0 || errno == ENOENT;
}

bool Cartella::fsync(const Aperta& cartella) const
{
    const int fd = files.openat(cartella ? cartella->fd : -1, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder the player may write but not read cannot be brought to disk
    // by the player at all.
    if (fd < 0)
        return errno == EACCES;
    // Some file systems sync no folder and say so: nothing is left to do.
    const bool ok = files.fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    return files.close(fd) == 0 && ok;
}

// A folder that could not be opened answers for the open that failed.
int Cartella::lstat(const Voce& voce, struct stat* info) const
{
    if (voce.fd() < 0 && voce.cartella) {
        errno = voce.cartella->errore;
        return -1;
    }
    return files.fstatat(voce.fd(), voce.nome.constData(), info, AT_SYMLINK_NOFOLLOW);
}

int Cartella::fstat(const Aperta& cartella, struct stat* info) const
{
    if (cartella && cartella->fd < 0) {
        errno = cartella->errore;
        return -1;
    }
    return files.fstat(cartella ? cartella->fd : -1, info);
}

int Cartella::mkdir(const QByteArray& percorso, mode_t modo) const
{
    return files.mkdirat(AT_FDCWD, percorso.constData(), modo);
}

} // namespace game
