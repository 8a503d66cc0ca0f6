#pragma once
// Small helpers over libplist for the core's coded records: an owning node handle, binary property-list
// reading and writing, and typed value access that throws CoderError on a wrong type.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <plist/plist.h>

#include <QVarLengthArray>

#include <memory>
#include <optional>
#include <string>

namespace PropertyList {

struct NodeDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
// Owns a node and everything below it. release() hands it to a container (which then owns it).
using Node = std::unique_ptr<std::remove_pointer_t<plist_t>, NodeDeleter>;

// The binary property list (format "bplist00") of the node.
QByteArray toBinary(plist_t node);

// The binary form in the library's own buffer, read in place rather than copied; throws CoderError.
class Binary {
public:
    explicit Binary(plist_t node);
    ~Binary();
    Binary(const Binary&) = delete;
    Binary& operator=(const Binary&) = delete;
    QByteArrayView bytes() const { return QByteArrayView(m_bytes, qsizetype(m_length)); }

private:
    char* m_bytes = nullptr;
    uint32_t m_length = 0;
};
// The node of a binary property list. Throws CoderError when the data is not a well-formed binary
// property list.
Node fromBinary(const QByteArray& data);

// Where a value of a binary property list lies in its data, once its bounds have been checked.
struct CheckedObject {
    enum class Kind : quint8 { boolean, integer, real, data, string, array, dictionary };
    Kind kind = Kind::boolean;
    bool wide = false;      // a string of UTF-16 units rather than of single bytes
    qsizetype position = 0; // the first byte, character or reference after the marker and length
    quint64 count = 0;      // bytes of data, characters of a string, elements, or dictionary entries
    quint64 bits = 0;       // a Boolean's or an integer's value
    double real = 0;
};

// A dictionary read in place from a binary property list, without library nodes: its keys, as the library
// would hold them, and where each key's value lies. A key given more than once keeps its last value, as
// in a library dictionary.
//
// One dictionary can be read into again and again. A text equal to the one the same key gave last time
// is then handed out again, sharing its storage: reading many records that repeat a text allocates it
// once.
class Dictionary {
public:
    Dictionary() = default;
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    bool contains(const char* key) const { return find(key) != nullptr; }
    // The value under the key; each throws CoderError, as toString and toBoolean do, when the key is
    // missing or its value is of another type.
    QString string(const char* key) const;
    bool boolean(const char* key) const;

private:
    friend bool readFirstDictionaryInArray(const QByteArray&, const char*, Dictionary&);
    // Records the value of the key, replacing an earlier one.
    void set(const std::string& key, const CheckedObject& value);

    struct Entry {
        std::string key;
        CheckedObject value;
    };
    const CheckedObject* find(const char* key) const;

    QByteArray m_data;
    QVarLengthArray<Entry, 8> m_entries;
    mutable QVarLengthArray<std::pair<std::string, QString>, 8> m_lastTexts;
};

// Reads into `dictionary` the first element of the array that is the top object of a binary property list,
// in place; false when the array is empty. The whole list is checked exactly as fromBinary checks it, so
// what fromBinary refuses is refused here with CoderError too; so is a top object that is not an array or
// a first element that is not a dictionary. `what` names the dictionary in the error's text.
bool readFirstDictionaryInArray(const QByteArray& data, const char* what, Dictionary& dictionary);

// Value nodes. A string is written up to its first U+0000, which the library cannot hold.
Node string(const QString& value);
Node data(const QByteArray& value);
Node boolean(bool value);
Node integer(qint64 value);
// A URL in the keyed coders' standard form: {"relative": full text}.
Node url(const QUrl& value);

// Typed reading; each throws CoderError when the node is missing or of another type. `what` names the
// value in the error's text.
QString toString(plist_t node, const char* what);
QByteArray toData(plist_t node, const char* what);
bool toBoolean(plist_t node, const char* what);
qint64 toInteger(plist_t node, const char* what);
QUrl toUrl(plist_t node, const char* what);

// The dictionary node itself; throws CoderError for any other type.
plist_t requireDictionary(plist_t node, const char* what);
// The array's elements in order; throws CoderError for any other type.
QList<plist_t> arrayElements(plist_t node, const char* what);

// The value under the key of a dictionary (null when the key is missing).
plist_t value(plist_t dictionary, const char* key);
// Moves the node into the dictionary under the key.
void set(plist_t dictionary, const char* key, Node node);
// Moves the node to the end of the array.
void append(plist_t array, Node node);

} // namespace PropertyList
