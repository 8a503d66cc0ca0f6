// The history panel's decisions, without a display: the frame (scope label, notice strips, empty states,
// status line), the rows (titles, subtitles, shortened addresses, icons, key caps, accessibility texts)
// and the preview pane (code detection, content descriptions, link card, file rows, metadata rows).
#include "Dates.h"
#include "PanelViewPresenter.h"
#include "PreviewPanePresenter.h"
#include "ResultListPresenter.h"

#include <gtest/gtest.h>

namespace {

// Every presenter call below gets its time as an argument, so this fixed instant, 15:30 UTC on 14
// March 2024, keeps the expected texts independent of the day and time of the test run. Changing
// it moves the ages and clock times that the cases spell out.
const QDateTime now(QDate(2024, 3, 14), QTime(15, 30), QTimeZone::utc());

// A presenter's view of the user's calendar: the fixed instant, UTC and a locale, American English
// unless a test passes another. A test that needs another zone changes timeZone on its own copy.
CalendarContext utcContext(const QLocale& locale = QLocale(QLocale::English, QLocale::UnitedStates))
{
    return {now, QTimeZone::utc(), locale};
}

// The one date given goes into both date arguments of the constructor, so a test sets an item's
// whole age with it. Left out, it is 300 seconds before the fixed instant, which is where the "5m"
// in the row labels comes from. Each call makes a new id, so two items are never the same one even
// with equal contents.
ClipItem item(ClipKind kind, ClipSummary summary, bool pinned = false, QSet<QUuid> collections = {},
              QDateTime lastUsed = now.addSecs(-300))
{
    return ClipItem(QUuid::createUuid(), kind, lastUsed, lastUsed, pinned, 100, std::move(summary),
                    std::move(collections));
}

// Fields left out stay unset rather than becoming empty strings, so the cases can tell a missing
// detail or source from a blank one. The result claims to have plain text whatever the item's
// kind; a test that needs otherwise clears the flag on its copy.
ClipSummary summary(QString title, std::optional<QString> detail = std::nullopt,
                    std::optional<QString> appName = std::nullopt, std::optional<QString> bundleID = std::nullopt)
{
    ClipSummary s;
    s.title = std::move(title);
    // Reads the field, not the parameter: the parameter has just been moved from.
    s.searchText = s.title;
    s.detail = std::move(detail);
    s.sourceAppName = std::move(appName);
    s.sourceBundleID = std::move(bundleID);
    s.hasPlainText = true;
    return s;
}

// The id is new on each call, so a test has to keep the returned value and use its id to refer to
// the collection; calling again with the same name gives a different collection.
ClipCollection collection(const QString& name)
{
    return {QUuid::createUuid(), name, now};
}

} // namespace

// The panel's frame

TEST(PanelViewPresenterTest, TheScopeButtonNamesTheScopeAndFallsBackToAllItemsForAGoneCollection)
{
    using PanelViewPresenter::ScopeLabel;
    const ClipCollection work = collection("Work");
    const ClipCollection recipes = collection("Recipes");
    const QList<ClipCollection> collections{work, recipes};
    // The last case asks for an id that is in no collection of the list. The icon follows the kind
    // of scope and stays a folder; just the title falls back to "All Items".
    struct Case {
        SearchScope scope;
        ScopeLabel expected;
    } cases[] = {
        {SearchScope::all(), {"tray.full", "All Items"}},
        {SearchScope::pinned(), {"pin", "Pinned"}},
        {SearchScope::collection(recipes.id), {"folder", "Recipes"}},
        {SearchScope::collection(QUuid::createUuid()), {"folder", "All Items"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PanelViewPresenter::scopeLabel(c.scope, collections), c.expected) << c.expected.title.toStdString();
    EXPECT_EQ(PanelViewPresenter::scopeAccessibleName("Recipes"), "Show: Recipes");
}

TEST(PanelViewPresenterTest, NoticeStripsComeInTheirOrderAndThePauseOnlyWhileMonitoringAndNotOver)
{
    using PanelViewPresenter::Banner;
    using Slot = Banner::Slot;
    const QString warning = "History couldn't be opened, so items stay in memory until you quit.";
    // The inputs are, in order, the storage warning's text, whether monitoring is on, the end of
    // the pause, and whether pinned items are near the limit. A pause counts while its end lies
    // strictly after the given time: an end equal to now gives no strip, one second later does.
    // The strips are independent of each other, so a pause that is left out does not hide the
    // pinned notice.
    struct Case {
        const char* name;
        PanelViewPresenter::BannerInputs inputs;
        QList<Slot> expected;
    } cases[] = {
        {"nothing", {std::nullopt, true, std::nullopt, false}, {}},
        {"all three", {warning, true, platform::distantFuture(), true},
         {Slot::storageWarning, Slot::pause, Slot::pinnedStorage}},
        {"pause while monitoring is off", {std::nullopt, false, platform::distantFuture(), false}, {}},
        {"a pause that ended", {std::nullopt, true, now.addSecs(-1), false}, {}},
        {"a pause that ends now", {std::nullopt, true, now, false}, {}},
        {"a pause that ends in a second", {std::nullopt, true, now.addSecs(1), true}, {Slot::pause, Slot::pinnedStorage}},
        {"warning and pinned", {warning, false, std::nullopt, true}, {Slot::storageWarning, Slot::pinnedStorage}},
    };
    // This loop compares which strips appear and in what order; their icons, texts and button
    // titles are checked once, below, with all three showing.
    for (const Case& c : cases) {
        QList<Slot> shown;
        for (const Banner& b : PanelViewPresenter::banners(c.inputs, now, utcContext()))
            shown.append(b.slot);
        EXPECT_EQ(shown, c.expected) << c.name;
    }

    // Only the pause strip has a button title; the other two leave it empty. A distant end stands
    // for a pause without one, hence "until you resume it" in place of a time.
    const QList<Banner> all =
        PanelViewPresenter::banners({warning, true, platform::distantFuture(), true}, now, utcContext());
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0], (Banner{Slot::storageWarning, "exclamationmark.triangle.fill", warning, {}}));
    EXPECT_EQ(all[1], (Banner{Slot::pause, "pause.circle.fill", "Monitoring is paused until you resume it.", "Resume"}));
    EXPECT_EQ(all[2], (Banner{Slot::pinnedStorage, "pin.circle.fill",
                              "Pinned items are close to your history limit. New copies may not be kept.", {}}));
}

TEST(PanelViewPresenterTest, APauseWithAnEndShowsTheEndAsAShortTimeWithoutADate)
{
    // The end is on the day after the fixed instant on purpose: a text that added the date would
    // then contain "15" or "Mar", which the English check rules out. The time itself, 9:05,
    // contains neither.
    const QDateTime end(QDate(2024, 3, 15), QTime(9, 5), QTimeZone::utc());
    const QString english = PanelViewPresenter::pauseText(end, utcContext());
    // The text is checked from both ends because the character between the time and AM depends on
    // the locale data: it may be a plain space or a narrow no-break space.
    EXPECT_TRUE(english.startsWith("Monitoring is paused until 9:05")) << english.toStdString();
    EXPECT_TRUE(english.endsWith("AM.")) << english.toStdString();
    EXPECT_FALSE(english.contains("15") || english.contains("Mar")) << english.toStdString();
    EXPECT_EQ(PanelViewPresenter::pauseText(end, utcContext(QLocale(QLocale::German, QLocale::Germany))),
              "Monitoring is paused until 09:05.");
    // In the user's time zone.
    CalendarContext berlin = utcContext(QLocale(QLocale::German, QLocale::Germany));
    // In mid-March Berlin is still on winter time, one hour ahead of UTC, so 09:05 UTC reads
    // 10:05.
    berlin.timeZone = QTimeZone("Europe/Berlin");
    EXPECT_EQ(PanelViewPresenter::pauseText(end, berlin), "Monitoring is paused until 10:05.");
    // Hours and minutes also where the locale's short time has seconds.
    EXPECT_EQ(PanelViewPresenter::pauseText(end, utcContext(QLocale::c())), "Monitoring is paused until 09:05.");
    // The distant future is a marker, not a time to format: it selects the wording without a clock
    // time.
    EXPECT_EQ(PanelViewPresenter::pauseText(platform::distantFuture(), utcContext()),
              "Monitoring is paused until you resume it.");
}

TEST(PanelViewPresenterTest, TheEmptyStateIsTheFirstMatchingCase)
{
    using PanelViewPresenter::EmptyStateContent;
    // The empty state is given the scope alone and no list of collections, so an id that belongs
    // to nothing is enough here.
    const QUuid folder = QUuid::createUuid();
    // The last field is true in this state and false in the others; it goes with the advice to
    // turn monitoring on.
    const EmptyStateContent off{"pause", "Monitoring is off", "Turn it on to keep what you copy, ready to paste again.",
                                true};
    const EmptyStateContent nothingYet{"doc.on.clipboard", "Nothing copied yet",
                                       "Copy some text, a link or an image with ⌘C and it will show up here.", false};
    const QString pinHint = "Pin items or add them to a collection from the Actions menu (⌘K).";
    // The cases fix the order of the checks. A query wins over everything: "invoice" with
    // monitoring off and the pinned scope still says "No matches". Without a query, monitoring
    // being off wins over the scope, so all three scopes give the same text. The scope decides
    // only when both of these are out of the way. A query of two spaces counts as a query, since
    // it is neither trimmed nor treated as empty.
    struct Case {
        const char* name;
        QString query;
        bool monitoring;
        SearchScope scope;
        EmptyStateContent expected;
    } cases[] = {
        {"query", "invoice", false, SearchScope::pinned(),
         {"magnifyingglass", "No matches", "Nothing in your history matches \u201cinvoice\u201d.", false}},
        {"spaces only, kept as typed", "  ", true, SearchScope::all(),
         {"magnifyingglass", "No matches", "Nothing in your history matches \u201c  \u201d.", false}},
        {"monitoring off, all", "", false, SearchScope::all(), off},
        {"monitoring off, pinned", "", false, SearchScope::pinned(), off},
        {"monitoring off, collection", "", false, SearchScope::collection(folder), off},
        {"all", "", true, SearchScope::all(), nothingYet},
        {"pinned", "", true, SearchScope::pinned(), {"pin", "Nothing here yet", pinHint, false}},
        {"collection", "", true, SearchScope::collection(folder), {"folder", "Nothing here yet", pinHint, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PanelViewPresenter::emptyState(c.query, c.monitoring, c.scope), c.expected) << c.name;
}

TEST(PanelViewPresenterTest, TheStatusLineCountsItemsInTheLocaleUnlessOffOrPaused)
{
    using PanelViewPresenter::Status;
    using Dot = CaptureState;
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Off and paused ignore the count, so the 5 in those cases must not show up. While running,
    // one item alone takes the singular, and zero takes the plural. The locale affects the
    // grouping of the digits and not the words: 10000 is "10,000 items" in American English and
    // "10.000 items" in German.
    struct Case {
        CaptureState state;
        qsizetype count;
        QLocale locale;
        Status expected;
    } cases[] = {
        {Dot::off, 5, english, {"Monitoring off", Dot::off}},
        {Dot::paused, 5, english, {"Paused", Dot::paused}},
        {Dot::running, 0, english, {"0 items", Dot::running}},
        {Dot::running, 1, english, {"1 item", Dot::running}},
        {Dot::running, 2, english, {"2 items", Dot::running}},
        {Dot::running, 10000, english, {"10,000 items", Dot::running}},
        {Dot::running, 10000, QLocale(QLocale::German, QLocale::Germany), {"10.000 items", Dot::running}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PanelViewPresenter::status(c.state, c.count, c.locale), c.expected)
            << c.expected.text.toStdString();
}

// Rows

TEST(ResultListPresenterTest, AddressesLoseSchemeWwwAndOneTrailingSlashWhateverTheirCase)
{
    struct Case {
        QString address, expected;
    } cases[] = {
        {"https://www.example.com/", "example.com"},
        {"HTTPS://WWW.Example.com/Path/", "Example.com/Path"},
        {"http://example.com//", "example.com/"},
        {"https://http://www.example.com", "example.com"},
        {"http://https://example.com", "https://example.com"},
        {"ftp://www.example.com/", "ftp://www.example.com"},
        {"example.com/www.x", "example.com/www.x"},
        {"www.www.example.com", "www.example.com"},
        {"/", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayURL(c.address), c.expected) << c.address.toStdString();
}

TEST(ResultListPresenterTest, TitlesAndSubtitlesByKind)
{
    // For an image the word "Image" becomes the title and the rest of the stored title, its size,
    // moves to the subtitle after the source; the detail "PNG" is not shown. Files show their
    // detail even when a source is known, whereas text and links show the source. Where something
    // is missing a word for the kind steps in, and for files it differs between the two: "File" as
    // title, "Files" as subtitle.
    struct Case {
        const char* name;
        ClipItem item;
        QString title, subtitle;
    } cases[] = {
        {"text", item(ClipKind::text, summary("Meeting notes", "1,234 characters", "Notes")), "Meeting notes", "Notes"},
        {"text without title or source", item(ClipKind::text, summary("")), "Text", "Text"},
        {"link", item(ClipKind::link, summary("https://www.example.com/a/", "example.com", "Firefox")), "example.com/a",
         "Firefox"},
        {"link without source", item(ClipKind::link, summary("http://example.com")), "example.com", "Link"},
        {"image", item(ClipKind::image, summary("Image 1920 × 1080", "PNG", "GIMP")), "Image", "GIMP · 1920 × 1080"},
        {"image without source", item(ClipKind::image, summary("Image 64 × 41", "PNG")), "Image", "64 × 41"},
        {"image title with the word twice", item(ClipKind::image, summary("Image Image 2 × 2")), "Image", "2 × 2"},
        {"files", item(ClipKind::files, summary("report.pdf and 2 more", "3 files", "Files")), "report.pdf and 2 more",
         "3 files"},
        {"files without title or detail", item(ClipKind::files, summary("")), "File", "Files"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ItemRow::title(c.item), c.title) << c.name;
        EXPECT_EQ(ItemRow::subtitle(c.item), c.subtitle) << c.name;
    }
}

TEST(ResultListPresenterTest, TheFirstNineRowsCarryCommandDigitsAcrossSections)
{
    // Indexes start at 0 and digits at 1, so index 8 carries ⌘9 and indexes 9 to 11 carry nothing.
    // The index is the row's place in the whole list, not in its section.
    for (int index = 0; index < 12; ++index) {
        // The second argument says whether the Command key is held. It governs the visible label
        // alone: the accessibility hint takes no such argument, and for later rows it is an empty
        // string where the label is no value at all.
        const std::optional<QString> held = ItemRow::shortcutLabel(index, true);
        if (index <= 8) {
            EXPECT_EQ(held, QStringLiteral("⌘%1").arg(index + 1));
            EXPECT_EQ(ItemRow::accessibilityHint(index), QStringLiteral("Command %1").arg(index + 1));
        } else {
            EXPECT_FALSE(held) << index;
            EXPECT_EQ(ItemRow::accessibilityHint(index), "") << index;
        }
        // With the key up no row shows a label, the first nine included.
        EXPECT_FALSE(ItemRow::shortcutLabel(index, false)) << index;
    }
}

TEST(ResultListPresenterTest, ARowReadsAsItsTitleSubtitlePinAndTimeMerged)
{
    // The parts are joined with a comma and a blank: title, subtitle, "Pinned" if it is, and the
    // age last. The ages come from the distance to the fixed instant: 10 seconds is "Now", 300
    // seconds "5m", 7200 seconds "2h", and one day back "Yesterday". A link's title is the
    // shortened address, as in the visible row.
    struct Case {
        const char* name;
        ClipItem item;
        QString label;
    } cases[] = {
        {"link", item(ClipKind::link, summary("https://example.org/page", {}, "Firefox")), "example.org/page, Firefox, 5m"},
        {"pinned link", item(ClipKind::link, summary("https://example.org/page"), true), "example.org/page, Link, Pinned, 5m"},
        {"text used just now", item(ClipKind::text, summary("hello", {}, "Mousepad"), false, {}, now.addSecs(-10)),
         "hello, Mousepad, Now"},
        {"pinned image used hours ago", item(ClipKind::image, summary("Image 64 × 41"), true, {}, now.addSecs(-7200)),
         "Image, 64 × 41, Pinned, 2h"},
        {"files used yesterday", item(ClipKind::files, summary("a.txt", "1 file"), false, {}, now.addDays(-1)),
         "a.txt, 1 file, Yesterday"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ItemRow::accessibilityLabel(c.item, now, utcContext()), c.label) << c.name;
}

TEST(ResultListPresenterTest, RowIconsByKindAndWhatCouldBeFound)
{
    using Icon = ItemRow::Icon;
    // The three flags say whether an application icon, a thumbnail and a file icon were found.
    // Each kind looks at its own flag and otherwise falls back to its own tile; something found
    // for another kind never stands in. So text with a thumbnail and a file but no application
    // gets the text tile, and an image without a thumbnail gets the photo tile although the other
    // two exist.
    struct Case {
        ClipKind kind;
        bool app, thumb, file;
        Icon expected;
    } cases[] = {
        {ClipKind::text, true, false, false, Icon::appIcon},   {ClipKind::text, false, true, true, Icon::textTile},
        {ClipKind::link, true, false, false, Icon::linkAppIcon}, {ClipKind::link, false, true, true, Icon::linkTile},
        {ClipKind::image, true, true, false, Icon::thumbnail}, {ClipKind::image, true, false, true, Icon::photoTile},
        {ClipKind::files, true, true, true, Icon::fileIcon},   {ClipKind::files, true, true, false, Icon::docTile},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ItemRow::icon(c.kind, c.app, c.thumb, c.file), c.expected) << c.kind.label().toStdString();
}

TEST(ResultListPresenterTest, EveryRowOffersPlainTextPinOrUnpinAndDelete)
{
    // The plain-text action is offered even for an image that has no plain text, so the list of
    // actions does not depend on that flag. Just the middle entry varies, with the pinned state.
    ClipSummary image = summary("Image 2 × 2");
    image.hasPlainText = false;
    EXPECT_EQ(ItemRow::accessibilityActions(item(ClipKind::image, image)),
              (QStringList{"Paste as Plain Text", "Pin", "Delete"}));
    EXPECT_EQ(ItemRow::accessibilityActions(item(ClipKind::text, summary("a"), true)),
              (QStringList{"Paste as Plain Text", "Unpin", "Delete"}));
}

// The preview pane

TEST(PreviewPanePresenterTest, CodeIsAtLeastHalfTheSampledLinesHoldingAMarker)
{
    QString late;
    for (int i = 1; i <= 300; ++i)
        late += i > 200 ? QStringLiteral("x = f();\n") : QStringLiteral("plain words\n");
    // Empty lines are left out before the share is taken: "{", two empty lines and "word" make one
    // marked line of two, which is enough, while one of three is not. Markers are case-sensitive,
    // and some include the blank that follows: "func " matches "func main()" but not "functional".
    // A text without any line is not code, so no lines at all must not pass as "at least half".
    struct Case {
        const char* name;
        QString text;
        bool expected;
    } cases[] = {
        {"one of two lines", "let x = 1\nhello there", true},
        {"a lone equals sign", "x = 1", false},
        {"an arrow", "x => y", true},
        {"empty lines are not counted", "{\n\n\nword", true},
        {"one marked line in three", "{\nword\nword", false},
        {"upper-case LET", "LET x = 1", false},
        {"func without a blank", "functional programming", false},
        {"func with a blank", "func main()", true},
        {"#include without a blank", "#include<stdio.h>", true},
        {"markers only after line 200", late, false},
        {"nothing", "", false},
        {"only line ends", "\n\r\n\u2028", false},
        {"carriage returns and separators end lines", "a;\rb\u2029c;\u0085d", true},
        {"closing tag", "<p>hi</p>", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreviewPanePresenter::looksLikeCode(c.text), c.expected) << c.name;
}

TEST(PreviewPanePresenterTest, LinesDropEmptyOnesAndEndAtEveryLineBreak)
{
    const QString text = "a\r\nb\n\nc\vd\fe\u0085f\u2028g\u2029h\r";
    // The lines are views into the text, not copies, so the text has to outlive them; that is why
    // it is a named variable and not a temporary.
    const QList<QStringView> all = PreviewPanePresenter::lines(text);
    QStringList strings;
    for (QStringView line : all)
        strings.append(line.toString());
    EXPECT_EQ(strings, (QStringList{"a", "b", "c", "d", "e", "f", "g", "h"}));
    EXPECT_EQ(PreviewPanePresenter::lineCount(text), 8);
    // The limit counts the lines that are kept: empty ones on the way do not use it up, so a limit
    // of 3 gives a, b and c.
    EXPECT_EQ(PreviewPanePresenter::lines(text, 3).size(), 3);
}

TEST(PreviewPanePresenterTest, ContentDescriptionsByKind)
{
    ClipPreview files3;
    files3.fileURLs = QList<QUrl>{QUrl("file:///a"), QUrl("file:///b"), QUrl("file:///c")};
    ClipPreview files1;
    files1.fileURLs = QList<QUrl>{QUrl("file:///a")};
    ClipPreview filesNone;
    // An empty list is not the same as no list: it is counted and gives "0 files", while a preview
    // without a list, or no preview, gives "1 file".
    filesNone.fileURLs = QList<QUrl>{};
    ClipPreview image;
    image.imagePNG = QByteArray("png");
    image.imagePixelSize = QList<qint64>{1920, 1080};
    // Both odd sizes start as copies of the complete image preview, so the size is the only thing
    // that differs. Unless it holds both width and height, the description leaves it out and
    // begins with the format.
    ClipPreview shortSize = image;
    shortSize.imagePixelSize = QList<qint64>{1920};
    ClipPreview emptySize = image;
    emptySize.imagePixelSize = QList<qint64>{};
    ClipPreview twoLines;
    // The empty line in the middle is not counted, so this is "2 lines". A text of a single line
    // gets no line count.
    twoLines.text = "first\n\nsecond";
    ClipPreview oneLine;
    oneLine.text = "only one";

    const ClipItem textItem = item(ClipKind::text, summary("first", "13 characters"));
    struct Case {
        const char* name;
        ClipItem item;
        std::optional<ClipPreview> preview;
        QString expected;
    } cases[] = {
        {"link", item(ClipKind::link, summary("https://example.com")), std::nullopt, "Link"},
        {"image", item(ClipKind::image, summary("Image 1920 × 1080", "PNG")), image, "1920 × 1080 · PNG image"},
        {"image without preview", item(ClipKind::image, summary("Image", "PNG")), std::nullopt, "PNG image"},
        {"image with one number of size", item(ClipKind::image, summary("Image", "PNG")), shortSize, "PNG image"},
        {"image with an empty size", item(ClipKind::image, summary("Image", "JPEG")), emptySize, "JPEG image"},
        {"image without detail", item(ClipKind::image, summary("Image")), image, "1920 × 1080 ·  image"},
        {"three files", item(ClipKind::files, summary("a")), files3, "3 files"},
        {"one file", item(ClipKind::files, summary("a")), files1, "1 file"},
        {"an empty list", item(ClipKind::files, summary("a")), filesNone, "0 files"},
        {"files without preview", item(ClipKind::files, summary("a")), std::nullopt, "1 file"},
        {"files without a list", item(ClipKind::files, summary("a")), oneLine, "1 file"},
        {"two lines", textItem, twoLines, "Text · 13 characters · 2 lines"},
        {"one line", item(ClipKind::text, summary("only one", "8 characters")), oneLine, "Text · 8 characters"},
        {"no detail", item(ClipKind::text, summary("only one")), oneLine, "Text"},
        {"no preview: the title is not counted", item(ClipKind::text, summary("a\nb", "3 characters")), std::nullopt,
         "Text · 3 characters"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreviewPanePresenter::contentDescription(c.item, c.preview), c.expected) << c.name;
}

TEST(PreviewPanePresenterTest, ACutPreviewGivesNoLineCountThatContradictsTheCharacterCount)
{
    // 30,000 characters on 3,000 lines, of which the preview holds the first 20,000 characters.
    QString whole;
    for (int i = 0; i < 3000; ++i)
        whole += QStringLiteral("line %1 ..").arg(i % 10000, 4, 10, QLatin1Char('0')).left(9) + u'\n';
    // The numbers below rest on this length, so the test stops here if the pattern no longer gives
    // it.
    ASSERT_EQ(whole.size(), 30000);
    ClipPreview cut;
    // These are 2,000 whole lines. Counted, they would put "2,000 lines" beside "30,000
    // characters", a count that belongs to the preview and not to the text.
    cut.text = whole.left(20000);
    ClipPreview full;
    // 1,500 characters are 150 lines, matching the detail below, so this preview counts as whole.
    full.text = whole.left(1500);

    const ClipItem longText = item(ClipKind::text, summary("line 0000", "30,000 characters"));
    EXPECT_EQ(PreviewPanePresenter::contentDescription(longText, cut), "Text · 30,000 characters");
    EXPECT_TRUE(PreviewPanePresenter::isCutPreview(longText.summary, *cut.text));

    // A text whose preview is whole is counted, in any locale's grouping of the detail.
    for (const QString& detail : {QString("1,500 characters"), QString("1.500 characters"),
                                  QString("1\u00a0500 characters"), QString("1\u2019500 characters")}) {
        // The same number with a comma, a full stop, a no-break space and a right single quotation
        // mark between the digits: each has to be read as 1500. Read as 1 or 500, it would no
        // longer agree with the preview's length.
        const ClipItem shortText = item(ClipKind::text, summary("line 0000", detail));
        EXPECT_EQ(PreviewPanePresenter::contentDescription(shortText, full), "Text · " + detail + " · 150 lines");
    }
    // The border: a preview of 20,000 characters is whole if the detail says 20.000 and cut if it
    // says 20.001.
    EXPECT_FALSE(PreviewPanePresenter::isCutPreview(summary("x", "20.000 characters"), cut.text->left(20000)));
    EXPECT_TRUE(PreviewPanePresenter::isCutPreview(summary("x", "20.001 characters"), cut.text->left(20000)));
    // Characters are user-perceived: an accented letter of two code units counts once.
    EXPECT_FALSE(PreviewPanePresenter::isCutPreview(summary("x", "2 characters"), QStringLiteral("e\u0301\na")));
    // Without a readable count, a preview as long as the reader makes them may be cut.
    EXPECT_TRUE(PreviewPanePresenter::isCutPreview(summary("x"), *cut.text));
    // With no count to compare, the preview's length decides: 1,500 characters is well short of
    // the reader's limit, so nothing was cut. A detail without digits, as in the next line, is
    // treated like a missing one.
    EXPECT_FALSE(PreviewPanePresenter::isCutPreview(summary("x"), *full.text));
    EXPECT_TRUE(PreviewPanePresenter::isCutPreview(summary("x", "many characters"), *cut.text));
}

TEST(PreviewPanePresenterTest, TheLinkCardShowsTheHostWithoutOneWwwAndTheSchemeInCapitals)
{
    struct Case {
        QString address, host, scheme;
    } cases[] = {
        {"https://www.example.com/path?q=1", "example.com", "HTTPS"},
        {"http://www.www.example.com/", "www.example.com", "HTTP"},
        {"https://docs.example.com/www.", "docs.example.com", "HTTPS"},
        {"mailto:someone@example.com", "mailto:someone@example.com", "MAILTO"},
        {"www.example.com", "example.com", "LINK"},
    };
    for (const Case& c : cases) {
        const QUrl link(c.address);
        EXPECT_EQ(PreviewPanePresenter::hostLine(link), c.host) << c.address.toStdString();
        EXPECT_EQ(PreviewPanePresenter::schemeLine(link), c.scheme) << c.address.toStdString();
    }
    // The full address is shown in its encoded form, so a blank appears as %20.
    EXPECT_EQ(PreviewPanePresenter::addressLine(QUrl("https://example.com/a b")), "https://example.com/a%20b");
}

TEST(PreviewPanePresenterTest, FileRowsNameTheFileAndItsFolder)
{
    using PreviewPanePresenter::FileRow;
    // The name is decoded for display, %20 becoming a blank, unlike the link card's address.
    EXPECT_EQ(PreviewPanePresenter::fileRow(QUrl("file:///home/ada/Reports/Q1%20plan.pdf")),
              (FileRow{"Q1 plan.pdf", "/home/ada/Reports"}));
    // The trailing slash of a folder's address is set aside first; otherwise the name would be
    // empty and the folder would be the item itself.
    EXPECT_EQ(PreviewPanePresenter::fileRow(QUrl("file:///home/ada/Photos/")), (FileRow{"Photos", "/home/ada"}));
    EXPECT_EQ(PreviewPanePresenter::fileRow(QUrl("file:///notes.txt")), (FileRow{"notes.txt", "/"}));
}

TEST(PreviewPanePresenterTest, RelativeDatesNameTheLargestWholeUnit)
{
    // The time that has passed decides, not the calendar day: 23 hours before 15:30 is already the
    // day before, yet it reads "23 hours ago". Parts of a unit are dropped, so 30 hours is one
    // day, "yesterday", and 15 days is "2 weeks ago". A single day, week, month or year has its
    // own wording, while a single second, minute or hour keeps the number.
    struct Case {
        qint64 secondsAgo;
        QString expected;
    } cases[] = {
        {0, "now"},
        {1, "1 second ago"},
        {59, "59 seconds ago"},
        {60, "1 minute ago"},
        {5 * 60, "5 minutes ago"},
        {3600, "1 hour ago"},
        {23 * 3600, "23 hours ago"},
        {30 * 3600, "yesterday"},
        {3 * 86400, "3 days ago"},
        {7 * 86400, "last week"},
        {15 * 86400, "2 weeks ago"},
        {31 * 86400, "last month"},
        {100 * 86400, "3 months ago"},
        {366 * 86400, "last year"},
        {800 * 86400, "2 years ago"},
        {-120, "in 2 minutes"},
        {-86400, "tomorrow"},
    };
    // The seconds are subtracted, so the negative values in the table give dates in the future,
    // "in 2 minutes" and "tomorrow".
    for (const Case& c : cases)
        EXPECT_EQ(PreviewPanePresenter::relativeDate(now.addSecs(-c.secondsAgo), now), c.expected) << c.secondsAgo;
}

TEST(PreviewPanePresenterTest, MetadataRowsInOrderWithSavedInOnlyForPinnedOrCollectedItems)
{
    using Row = PreviewPanePresenter::MetadataRow;
    const ClipCollection work = collection("Work");
    const ClipCollection recipes = collection("Recipes");
    const ClipCollection other = collection("Other");
    // An item holds its collections as a set of ids, which has no order of its own. This list
    // supplies the names, and "Other", which the saved item below is not in, must not appear in
    // its row.
    const QList<ClipCollection> collections{recipes, other, work};
    // 2 hours and 25 minutes before the fixed instant, which reads "2 hours ago", followed by the
    // clock time.
    const QDateTime copied(QDate(2024, 3, 14), QTime(13, 5), QTimeZone::utc());

    // No source, not pinned and in no collection: the source row stays, saying "Unknown app", and
    // the "Saved in" row is left out altogether.
    const ClipItem plain = item(ClipKind::text, summary("hello", "5 characters"), false, {}, copied);
    const CalendarContext german = utcContext(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(PreviewPanePresenter::metadata(plain, std::nullopt, collections, now, german),
              (QList<Row>{{"Source", "Unknown app", std::nullopt},
                          {"Content", "Text · 5 characters", std::nullopt},
                          {"Copied", "2 hours ago · 13:05", std::nullopt}}));
    // Hours and minutes also where the locale's short time has seconds.
    EXPECT_EQ(PreviewPanePresenter::metadata(plain, std::nullopt, collections, now, utcContext(QLocale::c()))
                  .value(2),
              (Row{"Copied", "2 hours ago · 13:05", std::nullopt}));

    // The bundle identifier ends up as the third field of the source row; in the other rows
    // checked here that field is unset. Being pinned is listed before the collections' names.
    const ClipItem saved = item(ClipKind::text, summary("hello", std::nullopt, "Notes", "org.gnome.Notes"), true,
                                {work.id, recipes.id}, copied);
    const QList<Row> rows = PreviewPanePresenter::metadata(saved, std::nullopt, collections, now, utcContext());
    // Has to stop the test on failure, since the checks below index up to the fourth row.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], (Row{"Source", "Notes", QString("org.gnome.Notes")}));
    EXPECT_EQ(rows[3], (Row{"Saved in", "Pinned, Recipes, Work", std::nullopt}));

    // Membership of one collection is enough for the "Saved in" row, and without the pin the row
    // holds just the name.
    const ClipItem inOne = item(ClipKind::text, summary("x"), false, {other.id}, copied);
    EXPECT_EQ(PreviewPanePresenter::metadata(inOne, std::nullopt, collections, now, utcContext()).last(),
              (Row{"Saved in", "Other", std::nullopt}));
}
