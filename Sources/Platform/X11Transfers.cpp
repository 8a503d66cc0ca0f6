#include "X11Transfers.h"

#include "LargeBuffers.h"

namespace platform::X11Transfers {

IncrementalReading::IncrementalReading(Wanted wanted) : m_wanted(std::move(wanted)) {}

std::optional<Transfer> IncrementalReading::announced(qint64 size)
{
    // What will not fit is not even started, unless its start is what is wanted.
    if (size > m_wanted.maxBytes && !m_wanted.start)
        return Transfer{Outcome::tooLarge, {}, size};
    // Room for what was announced when all of it is wanted, so a large transfer is not copied as it grows.
    if (!m_wanted.start)
        reserveLarge(m_data, size);
    return std::nullopt;
}

std::optional<Transfer> IncrementalReading::chunk(QByteArrayView bytes, bool late)
{
    if (bytes.isEmpty()) {
        // An owner that announced more than it sent leaves no idle room behind.
        if (m_data.capacity() - m_data.size() > 64 * 1024)
            m_data.squeeze();
        return Transfer{Outcome::read, std::move(m_data)};
    }
    if (m_data.size() + bytes.size() > m_wanted.maxBytes) { // the rest is never asked for
        if (!m_wanted.start)
            return Transfer{Outcome::tooLarge, {}, m_data.size() + bytes.size()};
        m_data.append(bytes.first(m_wanted.maxBytes - m_data.size()));
        return Transfer{Outcome::partial, std::move(m_data)};
    }
    m_data.append(bytes);
    if (m_wanted.enough && m_wanted.enough(m_data))
        return Transfer{Outcome::partial, std::move(m_data)};
    // An owner that keeps sending is bounded in time too.
    if (late)
        return Transfer{Outcome::noAnswer};
    return std::nullopt;
}

} // namespace platform::X11Transfers
