#pragma once
// Writes a property list of arrays, dictionaries and data in the binary form ("bplist00"), byte for byte
// as libplist writes the same tree, but without copying the data: the result is a list of pieces in which
// each datum's piece views the caller's bytes. A captured image of many megabytes is then sealed straight
// from where it already is, instead of being copied into library nodes and again into the library's
// output buffer.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <vector>

namespace PropertyList {

class PieceWriter {
public:
    using Object = qsizetype;

    Object array();
    Object dictionary();
    // The bytes are viewed, not copied: they must outlive the pieces written.
    Object data(QByteArrayView bytes);

    void append(Object array, Object element);
    // As libplist keys a dictionary: the key is cut at its first U+0000, and a key already present keeps
    // its place and takes the new value.
    void set(Object dictionary, const QString& key, Object value);

    // The binary form of the tree under `root`, in order. The pieces are valid while this writer and
    // the data live, and until the next write.
    QList<QByteArrayView> write(Object root);
    // The same, joined into one array.
    QByteArray bytes(Object root);

private:
    enum class Kind { array, dictionary, data };
    struct Entry {
        Kind kind;
        QByteArrayView bytes;                // data
        std::vector<Object> elements;        // array: elements; dictionary: values
        std::vector<QByteArray> keys;        // dictionary: UTF-8 keys, parallel to elements
    };

    std::vector<Entry> m_entries;
    QByteArray m_scratch;
};

} // namespace PropertyList
