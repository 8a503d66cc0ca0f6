#pragma once
// Links recorded instead of opened; refuses what the desktop's opener refuses.
#include "URLOpener.h"

#include <QList>

namespace platform {

class FakeURLOpener : public URLOpener {
public:
    QList<QUrl> opened;

    bool open(const QUrl& url) override
    {
        if (!isWebLink(url))
            return false;
        opened.append(url);
        return true;
    }
};

} // namespace platform
