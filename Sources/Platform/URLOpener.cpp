/*
 * Starts xdg-open as a separate process for web links and refuses other addresses before anything
 * is launched.
 */
#include "URLOpener.h"

#include "PlatformLogging.h"

#include <QProcess>

namespace platform {

bool URLOpener::isWebLink(const QUrl& url)
{
    // A URL can be valid yet have no host, as "https:page" does; such a link is refused.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    return scheme == u"http" || scheme == u"https";
}

namespace {

class XdgURLOpener final : public URLOpener {
public:
    bool open(const QUrl& url) override
    {
        if (!isWebLink(url)) {
            qCDebug(workspaceLog) << "not opening a link that is not http or https:" << url.scheme();
            return false;
        }
        // The encoded form holds no spaces or control characters, and starts with the scheme.
        return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromLatin1(url.toEncoded())});
    }
};

} // namespace

std::shared_ptr<URLOpener> URLOpener::system()
{
    // Created on the first call; later calls share the same opener.
    static const auto instance = std::make_shared<XdgURLOpener>();
    return instance;
}

} // namespace platform
