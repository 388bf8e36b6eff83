// A game in a child process, for what a test process cannot survive itself:
// it loads the record of a folder as player "Bruno", scores 13 and leaves,
// then prints the boxes shown after the greeting, one a line.
//   recordchild stop FOLDER N SIGNAL [alposto]  the process raises SIGNAL
//                                      right before the Nth system call of the
//                                      save; with alposto the folder takes no
//                                      new file during the save (see ReadOnlyDir)
//   recordchild stopload FOLDER N SIGNAL [alposto]  the same, in the load; it prints
//                                      nothing and does not leave
//   recordchild limit FOLDER           the signals set up as the program does,
//                                      then a file-size limit of 0 bytes
//   recordchild hold FOLDER [nobody]   takes the pair's lock (as user nobody,
//                                      when run as root), prints "preso" when
//                                      it has it, and holds it until its
//                                      standard input ends

#include "filecalls.h"
#include "filefaults.h"
#include "gara.h"

#include <QApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const QByteArray mode = argv[1];
    if (mode == "limit")
        kit::setUpSignals();
    if (mode == "hold") {
        if (argc == 4 && QByteArray(argv[3]) == "nobody" && ::geteuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 3;
        const QString dir = QFile::decodeName(argv[2]);
        game::CoppiaRecord coppia(dir, dir + QStringLiteral("/avelmor.txt"), dir + QStringLiteral("/velmor.txt"),
                                  kit::FileSystem::real());
        const auto blocco = coppia.blocca(0);
        std::puts(blocco.come() == game::Blocco::Presa::Preso ? "preso" : "non preso");
        std::fflush(stdout);
        char c = 0;
        while (::read(0, &c, 1) > 0) {
        }
        return 0;
    }
    QApplication app(argc, argv);
    Gara g;
    g.t.recordDir = QFile::decodeName(argv[2]);
    CountedFiles calls;
    // The file calls from now on raise the signal right before the Nth.
    const auto stopAtCall = [&] {
        const int stopAt = std::atoi(argv[3]);
        const int signal = std::atoi(argv[4]);
        calls.before = [&calls, stopAt, signal](const QByteArray&, const QByteArray&) {
            if (calls.count == stopAt)
                std::raise(signal);
            return 0;
        };
        g.t.platform.files = &calls;
    };
    const bool alPosto = argc == 6 && QByteArray(argv[5]) == "alposto";
    std::optional<ReadOnlyDir> solaLettura;
    if (mode == "stopload" && (argc == 5 || alPosto)) {
        if (alPosto)
            solaLettura.emplace(g.t.recordDir);
        stopAtCall();
        g.avvia(QStringLiteral("Bruno"));
        return 0;
    }
    g.avvia(QStringLiteral("Bruno"));

    if (mode == "stop" && (argc == 5 || alPosto)) {
        if (alPosto)
            solaLettura.emplace(g.t.recordDir);
        stopAtCall();
    } else if (mode == "limit") {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    } else {
        return 2;
    }

    g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
    g.tavola.cmdExit.click();
    QTextStream out(stdout);
    for (const QString& prompt : g.dopoIlSaluto())
        out << prompt << '\n';
    return g.tavola.hasEnded() ? 0 : 1;
}
