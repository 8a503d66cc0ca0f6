#pragma once
// Opening a link in the user's browser. Only web links (http and https) are opened: the desktop's
// opener (xdg-open) would start whatever program handles any other scheme or file.
#include <QUrl>
#include <memory>

namespace platform {

class URLOpener {
public:
    virtual ~URLOpener() = default;

    // Hands a web link to the desktop's browser. False, and nothing started, for anything that is not a
    // valid http or https address, or when the opener could not be started.
    virtual bool open(const QUrl& url) = 0;

    // Whether the address is a valid http or https link.
    static bool isWebLink(const QUrl& url);

    // The desktop's opener: xdg-open, started detached.
    static std::shared_ptr<URLOpener> system();
};

} // namespace platform
