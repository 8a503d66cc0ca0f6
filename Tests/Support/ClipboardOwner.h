#pragma once
// Another application on a private X server's CLIPBOARD: starts the selection-owner fixture with the
// given arguments, waits until it owns the selection, and kills it when it goes away.
#include "XServer.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// Starts the fixture on the server; returns it once it reports that it owns the selection (or null). With
// every core busy, starting a program that fills tens of megabytes can take seconds: the bound is generous.
inline QProcess* startClipboardOwner(XServer& server, const QStringList& arguments)
{
    QProcess* owner = server.start(SELECTION_OWNER_FIXTURE, arguments);
    if (!owner->waitForReadyRead(30000) || owner->readLine().trimmed() != "ready") {
        owner->kill();
        owner->waitForFinished(3000);
        return nullptr;
    }
    return owner;
}
