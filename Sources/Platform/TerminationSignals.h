#pragma once
// The requests to end the program that arrive as signals (SIGTERM from the session or the system,
// SIGINT from a terminal, SIGHUP when the terminal goes): reported on the main thread through the event
// loop, so the program can leave its loop and close everything in order.
#include <QObject>

class QSocketNotifier;

namespace platform {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one instance per process.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace platform
