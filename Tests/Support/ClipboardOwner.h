#pragma once
// Another application on a private X server's CLIPBOARD: starts the selection-owner fixture with the
// given arguments, waits until it owns the selection, and kills it when it goes away.
#include "XServer.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// Starts the fixture on the server; returns it once it reports that it owns the selection (or null). The
// bound is generous: a busy machine may take seconds to start it and fill its data.
inline QProcess* startClipboardOwner(XServer& server, const QStringList& arguments)
{
    QProcess* owner = server.start(SELECTION_OWNER_FIXTURE, arguments);
    // A generous bound: making large data takes a while with every core busy.
    if (!owner->waitForReadyRead(30000) || owner->readLine().trimmed() != "ready") {
        owner->kill();
        owner->waitForFinished(3000);
        return nullptr;
    }
    return owner;
}
