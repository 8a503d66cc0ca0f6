#pragma once
// A program for a terminal to run that writes every byte it reads from the terminal to the file `typed`,
// with the terminal in raw mode, so the file holds exactly what was typed or pasted into the terminal,
// control characters included (a Ctrl+V arrives as byte 0x16, Escape as 0x1b, Return as 0x0d). It
// creates the file `ready` once it runs.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

struct TerminalRecorder {
    TerminalRecorder()
    {
        QFile file(script());
        if (!folder.isValid() || !file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("#!/bin/sh\nstty raw -echo\n: > '%1'\nexec cat > '%2'\n").arg(ready(), typed()).toUtf8());
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    QString script() const { return folder.filePath("record"); }
    QString typed() const { return folder.filePath("typed"); }
    QString ready() const { return folder.filePath("ready"); }
    // What the terminal has received so far.
    QByteArray received() const
    {
        QFile file(typed());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir folder;
};
