/*
 * The returned factory is callable, but ignores its arguments and yields null.
 */
#include "Updater.h"

namespace platform {

UpdaterFactory systemUpdaterFactory()
{
    return [](const QUrl&, const QString&) { return std::unique_ptr<UpdaterController>(); };
}

} // namespace platform
