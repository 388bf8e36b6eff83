// In-process benchmark of the game's handlers with real widgets.
//
// Every figure is the median of many runs, reported against the median time
// of one bare fill of a 608 x 672 image (the size of the window's client area)
// measured in the same run, so figures from different machines and loads can
// be compared. It asserts nothing: it prints numbers.
//
// Usage: quorvia_bench [--runs N] [--real-sound] | --startup
//   --runs N       runs per figure (default 300)
//   --real-sound   play through the desktop's sound server instead of a silent service
//   --startup      only the phases of the start-up, up to the name box

#include "application.h"
#include "clientarea.h"
#include "platform.h"
#include "pulsesoundplayer.h"
#include "randomsource.h"
#include "tavola.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// Boxes that answer at once: OK, No, and a fixed name. A hook marks the moment
// a message box opens, so the miss can be timed up to its warning.
class ImmediateDialogs final : public kit::Dialogs {
public:
    int msgBox(const QString&, int buttons, const QString&) override
    {
        if (onMessage)
            onMessage();
        return (buttons & 7) == kit::mbYesNo ? kit::mbResultNo : kit::mbResultOk;
    }
    QString inputBox(const QString&, const QString&) override
    {
        if (onInput)
            onInput();
        return QStringLiteral("Banco");
    }
    std::function<void()> onMessage;
    std::function<void()> onInput;
};

class SilentSound final : public kit::SoundPlayer {
public:
    void play(const QString&) override {}
};

struct Figure {
    const char* name;
    double medianNs;
    double p90Ns;
};

double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    const auto k = std::size_t(p * double(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + std::ptrdiff_t(k), samples.end());
    return samples[k];
}

// Runs prepare (untimed) and then body (timed) runs times. body may return
// its own elapsed nanoseconds, for a figure that ends before body returns.
Figure measure(const char* name, int runs, const std::function<void()>& prepare,
               const std::function<std::optional<qint64>()>& body)
{
    std::vector<double> samples;
    samples.reserve(std::size_t(runs));
    QElapsedTimer clock;
    for (int i = 0; i < runs; ++i) {
        if (prepare)
            prepare();
        clock.start();
        const std::optional<qint64> own = body();
        const qint64 elapsed = clock.nsecsElapsed();
        samples.push_back(double(own.value_or(elapsed)));
    }
    return {name, percentile(samples, 0.5), percentile(samples, 0.9)};
}

// Hands every pending event to its receiver, paint events included, so the
// screen shows what the handler did.
void flushScreen()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

int runsFrom(const QStringList& args)
{
    const qsizetype at = args.indexOf(QStringLiteral("--runs"));
    if (at < 0 || at + 1 >= args.size())
        return 300;
    bool ok = false;
    const int runs = args[at + 1].toInt(&ok);
    return ok && runs > 0 ? runs : 300;
}

} // namespace

// The start-up of the game in phases, in this fresh process, up to the moment
// the name box would open: what the program does before its first box.
// QUORVIA_LAUNCH_NS (the realtime clock in ns when the launch began) adds the
// time before main.
int startupPhases(int argc, char** argv)
{
    const auto realtimeNs = [] {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    const qint64 atMain = realtimeNs();
    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<const char*, qint64>> phases;
    const auto phase = [&](const char* name) { phases.emplace_back(name, clock.nsecsElapsed()); };
    const QByteArray launch = qgetenv("QUORVIA_LAUNCH_NS");
    if (!launch.isEmpty())
        std::printf("%-40s %10.2f\n", "launch to main", double(atMain - launch.toLongLong()) / 1e6);

    QApplication app(argc, argv);
    phase("QApplication");
    kit::setUpApplication(app);
    phase("setUpApplication (translations, icon)");
    kit::PulseSoundPlayer sound;
    phase("sound player");
    QTemporaryDir records;
    ImmediateDialogs dialogs;
    kit::Generator random;
    kit::Platform platform;
    platform.dialogs = &dialogs;
    platform.random = &random;
    platform.sound = &sound;
    platform.windowsDirectory = [&records] { return records.path(); };
    platform.appPath = QStringLiteral(QUORVIA_BENCH_APP_PATH);
    platform.end = [](int status) { throw kit::ProgramEnded{status}; };
    game::Tavola tavola(platform);
    phase("form object");
    dialogs.onInput = [&] { phase("load: window built, up to the name box"); };
    tavola.start();
    qint64 before = 0;
    for (const auto& [name, at] : phases) {
        std::printf("%-40s %10.2f\n", name, double(at - before) / 1e6);
        before = at;
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--startup")
            return startupPhases(argc, argv);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = runsFrom(args);
    const bool realSound = args.contains(QStringLiteral("--real-sound"));

    QTemporaryDir records;
    ImmediateDialogs dialogs;
    kit::Generator random;
    SilentSound silent;
    std::unique_ptr<kit::PulseSoundPlayer> realPlayer;
    if (realSound)
        realPlayer = std::make_unique<kit::PulseSoundPlayer>();

    kit::Platform platform;
    platform.dialogs = &dialogs;
    platform.random = &random;
    platform.sound = realSound ? static_cast<kit::SoundPlayer*>(realPlayer.get()) : &silent;
    platform.windowsDirectory = [&records] { return records.path(); };
    platform.appPath = QStringLiteral(QUORVIA_BENCH_APP_PATH);
    platform.end = [](int status) { throw kit::ProgramEnded{status}; };

    game::Tavola tavola(platform);
    tavola.start();
    flushScreen();
    // The clock and the shuffle would tick into the measurements; the shuffle
    // tick is measured on its own below.
    tavola.Timer1.setEnabled(false);
    tavola.Timer2.setEnabled(false);
    if (!tavola.isLoaded() || tavola.hasEnded()) {
        std::fprintf(stderr, "the game did not start\n");
        return 1;
    }

    std::vector<Figure> figures;

    // The floor: one bare fill of an image the size of the client area.
    QImage bare(608, 672, QImage::Format_RGB32);
    int shade = 0;
    figures.push_back(measure("bare 608x672 fill (floor)", runs * 4, nullptr, [&]() -> std::optional<qint64> {
        QPainter p(&bare);
        p.fillRect(bare.rect(), QColor(shade, 40, 200 - shade));
        shade = (shade + 1) % 200;
        return std::nullopt;
    }));

    const auto inHandler = [&tavola](const std::function<void()>& handler) {
        return [&tavola, handler]() -> std::optional<qint64> {
            tavola.raise(handler);
            return std::nullopt;
        };
    };
    const auto inHandlerThenScreen = [&tavola](const std::function<void()>& handler) {
        return [&tavola, handler]() -> std::optional<qint64> {
            tavola.raise(handler);
            flushScreen();
            return std::nullopt;
        };
    };

    figures.push_back(measure("repaint routine (cmdNext_Click)", runs, flushScreen,
                              inHandler([&tavola] { tavola.cmdNext_Click(); })));
    figures.push_back(measure("repaint routine + screen update", runs, flushScreen,
                              inHandlerThenScreen([&tavola] { tavola.cmdNext_Click(); })));

    const auto showTarget = [&tavola](kit::CommandButton& target) {
        return [&tavola, &target] {
            // A score far from the limits, so every hit counts.
            tavola.punti = 0;
            target.setVisible(true);
            flushScreen();
        };
    };
    figures.push_back(measure("hit, click to end of handler", runs, showTarget(tavola.paricmd1),
                              [&tavola]() -> std::optional<qint64> {
                                  tavola.paricmd1.click();
                                  return std::nullopt;
                              }));
    figures.push_back(measure("hit + screen update", runs, showTarget(tavola.paricmd1),
                              [&tavola]() -> std::optional<qint64> {
                                  tavola.paricmd1.click();
                                  flushScreen();
                                  return std::nullopt;
                              }));

    QElapsedTimer sinceClick;
    qint64 toWarning = 0;
    dialogs.onMessage = [&] { toWarning = sinceClick.nsecsElapsed(); };
    figures.push_back(measure("miss, click to warning", runs, showTarget(tavola.disparicmd2),
                              [&]() -> std::optional<qint64> {
                                  sinceClick.start();
                                  tavola.disparicmd2.click();
                                  return toWarning;
                              }));
    figures.push_back(measure("miss, click to end of handler", runs, showTarget(tavola.disparicmd2),
                              [&tavola]() -> std::optional<qint64> {
                                  tavola.disparicmd2.click();
                                  return std::nullopt;
                              }));
    dialogs.onMessage = nullptr;

    figures.push_back(measure("shuffle tick (Timer2_Timer)", runs, flushScreen,
                              inHandler([&tavola] { tavola.Timer2_Timer(); })));
    figures.push_back(measure("shuffle tick + screen update", runs, flushScreen,
                              inHandlerThenScreen([&tavola] { tavola.Timer2_Timer(); })));
    figures.push_back(measure("activation deal (Form_Activate)", runs, flushScreen,
                              inHandler([&tavola] { tavola.Form_Activate(); })));

    // Where the repaint's time goes: its 256 boxes drawn as Form::line draws
    // them, drawn by other means, and the calls it makes around each box.
    std::vector<Figure> parts;
    QImage bands(608, 672, QImage::Format_RGB32);
    const auto bandRows = [&bands](int k, auto&& fillRows) {
        const int top = int(std::lround(k * 2 * 672.0 / 512.0));
        const int bottom = int(std::lround((k + 1) * 2 * 672.0 / 512.0));
        fillRows(top, bottom, qRgb(60, 0, k));
    };
    parts.push_back(measure("256 bands, per-pixel loop as line()", runs, nullptr, [&]() -> std::optional<qint64> {
        for (int k = 0; k < 256; ++k)
            bandRows(k, [&bands](int top, int bottom, QRgb value) {
                for (int y = top; y < bottom; ++y) {
                    auto* row = reinterpret_cast<QRgb*>(bands.scanLine(y));
                    std::fill(row, row + bands.width(), value);
                }
            });
        return std::nullopt;
    }));
    parts.push_back(measure("256 bands, one row filled then copied", runs, nullptr, [&]() -> std::optional<qint64> {
        for (int k = 0; k < 256; ++k)
            bandRows(k, [&bands](int top, int bottom, QRgb value) {
                if (top >= bottom)
                    return;
                auto* first = reinterpret_cast<QRgb*>(bands.scanLine(top));
                std::fill(first, first + bands.width(), value);
                for (int y = top + 1; y < bottom; ++y)
                    std::memcpy(bands.scanLine(y), first, std::size_t(bands.width()) * sizeof(QRgb));
            });
        return std::nullopt;
    }));
    parts.push_back(measure("256 bands, QPainter::fillRect", runs, nullptr, [&]() -> std::optional<qint64> {
        QPainter p(&bands);
        for (int k = 0; k < 256; ++k)
            bandRows(k, [&bands, &p](int top, int bottom, QRgb value) {
                p.fillRect(QRect(0, top, bands.width(), bottom - top), QColor(value));
            });
        return std::nullopt;
    }));
    parts.push_back(measure("256 x Form::line (box 38)", runs, nullptr, [&tavola]() -> std::optional<qint64> {
        const kit::Single w = tavola.width();
        for (int k = 0; k < 256; ++k)
            tavola.line(0, kit::Single(2 * k), w, kit::Single(2 * k + 2), kit::rgb(60, 0, k), kit::lineFilledBox);
        return std::nullopt;
    }));
    parts.push_back(measure("256 x Form::width()", runs, nullptr, [&tavola]() -> std::optional<qint64> {
        volatile kit::Single sink = 0;
        for (int k = 0; k < 256; ++k)
            sink = tavola.width();
        (void)sink;
        return std::nullopt;
    }));
    parts.push_back(measure("256 x client area update()", runs, flushScreen, [&tavola]() -> std::optional<qint64> {
        for (int k = 0; k < 256; ++k)
            tavola.clientArea()->update();
        return std::nullopt;
    }));
    parts.push_back(measure("20000 x setBackColor, same colour", runs, nullptr, [&tavola]() -> std::optional<qint64> {
        for (int i = 0; i < 20000; ++i)
            tavola.paricmd1.setBackColor(board::verde);
        return std::nullopt;
    }));
    parts.push_back(measure("screen update after a repaint", runs, [&tavola] {
        tavola.cmdNext_Click();
    }, []() -> std::optional<qint64> {
        flushScreen();
        return std::nullopt;
    }));

    // What the load does with the record pair after the greeting: the lock,
    // the check for a cut save, the creation checks and both reads.
    parts.push_back(measure("record pair read under its lock", runs, nullptr, [&records]() -> std::optional<qint64> {
        const QString dir = records.path();
        const QString punteggio = dir + QStringLiteral("/avelmor.txt");
        const QString nome = dir + QStringLiteral("/velmor.txt");
        game::CoppiaRecord coppia(dir, punteggio, nome, kit::FileSystem::real());
        const auto blocco = coppia.blocca(game::Blocco::attesaAvvio);
        if (blocco)
            coppia.riordina();
        const game::Cartella& cartella = coppia.cartella();
        bool creato = false;
        const bool ok = cartella.creaSeManca(punteggio, &creato) && cartella.creaSeManca(nome, &creato)
            && coppia.leggi(punteggio) && coppia.leggi(nome);
        if (!ok)
            std::fprintf(stderr, "the record pair could not be read\n");
        return std::nullopt;
    }));

    if (tavola.hasEnded()) {
        std::fprintf(stderr, "the game ended during the benchmark (status %d)\n", tavola.endStatus());
        return 1;
    }

    const double floorNs = figures.front().medianNs;
    std::printf("runs per figure: %d%s\n", runs, realSound ? ", real sound" : ", silent sound");
    std::printf("%-36s %12s %12s %10s\n", "figure", "median us", "p90 us", "x floor");
    for (const Figure& f : figures)
        std::printf("%-36s %12.2f %12.2f %10.2f\n", f.name, f.medianNs / 1000.0, f.p90Ns / 1000.0,
                    f.medianNs / floorNs);

    std::printf("\nwhere the time goes\n");
    for (const Figure& f : parts)
        std::printf("%-36s %12.2f %12.2f %10.2f\n", f.name, f.medianNs / 1000.0, f.p90Ns / 1000.0,
                    f.medianNs / floorNs);

    const auto medianOf = [&figures](const char* name) {
        for (const Figure& f : figures)
            if (std::string_view(f.name) == name)
                return f.medianNs;
        return 0.0;
    };
    const double hit = medianOf("hit, click to end of handler");
    const double repaint = medianOf("repaint routine (cmdNext_Click)");
    std::printf("target hit < 1 ms: %s (%.3f ms)\n", hit < 1e6 ? "met" : "MISSED", hit / 1e6);
    std::printf("target repaint < 0.5 ms: %s (%.3f ms)\n", repaint < 0.5e6 ? "met" : "MISSED", repaint / 1e6);
    return 0;
}
