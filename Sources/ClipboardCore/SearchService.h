#pragma once
// Filtering the in-memory history as the user types: an item matches when every word of the query occurs
// in its search key, regardless of letter case, accents and character width. No ranking, no limit; the
// results keep the input order.
#include "Models.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <initializer_list>

namespace SearchService {

// The one text folding of the program, used on both sides of every comparison: case folding, removal of
// diacritical marks, full-width and half-width forms to their ordinary forms, no locale. The result is in
// canonical composed form, so canonically equivalent inputs fold alike.
QString fold(QStringView text);
// fold(text) in UTF-8, the form search keys are held in, without spare capacity.
QByteArray foldToUtf8(QStringView text);
// foldToUtf8 of the lines joined with line feeds between them.
QByteArray foldLinesToUtf8(std::initializer_list<QStringView> lines);

// The words of a folded query: cut at white space (the Unicode White_Space characters), without empty
// pieces. They point into `folded`.
QList<QStringView> tokens(QStringView folded);

// The items in scope whose search key contains every white-space separated word of the folded query, in
// input order. A blank query matches every item in scope.
QList<ClipItem> results(const QList<ClipItem>& items, QStringView query, const SearchScope& scope);

} // namespace SearchService
