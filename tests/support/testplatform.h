#pragma once
// A platform for in-process tests: scripted boxes and draws, recorded sound,
// End turned into an exception the form catches (Form::hasEnded), and the
// record folder in a temporary directory.

#include "platform.h"
#include "recordingsound.h"
#include "scripteddialogs.h"
#include "scriptedrandom.h"

#include <QDir>
#include <QTemporaryDir>

struct TestPlatform {
    TestPlatform()
    {
        platform.dialogs = &dialogs;
        platform.random = &random;
        platform.sound = &sound;
        platform.windowsDirectory = [this] { return recordDir; };
        platform.appPath = QStringLiteral("/opt/quorvia");
        platform.end = [this](int status) {
            ++ends;
            throw kit::ProgramEnded{status};
        };
        recordDir = temp.path();
    }

    QString recordFile(const char* name) const { return QDir(temp.path()).filePath(QString::fromLatin1(name)); }

    ScriptedDialogs dialogs;
    ScriptedRandom random;
    RecordingSound sound;
    QTemporaryDir temp;
    QString recordDir;
    int ends = 0;
    kit::Platform platform;
};
