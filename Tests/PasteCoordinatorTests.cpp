// Copy-back and direct paste on the model's test doubles: what goes on the clipboard, which toast is
// shown, when the keystroke is sent and which key it is; and the toast's own rules.
#include "BlankPNG.h"
#include "ClipReader.h"
#include "FixedKeyboardLayoutSource.h"
#include "HUD.h"
#include "KeyCodes.h"
#include "KeyboardLayouts.h"
#include "PanelTestSupport.h"
#include "ShortcutService.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

// Drives the model's paste coordinator and the toast against test doubles, which record clipboard
// writes, keystrokes, activations and trust checks instead of touching the desktop. Retrieving an
// item writes it to the clipboard first; then it either ends at once with a toast asking the user
// to paste, or starts a direct paste whose end comes later through pasteFinished. Tests of a
// direct paste therefore make their spy before retrieving and run the event loop while they wait.
// The toast is one window shared by the whole program, so the later tests tell one toast from the
// next by its generation number.
constexpr int generousMs = 20'000;

// The usual target. Its name is part of expected toasts such as "Editor didn't come to the
// front.", and its process number, 501, is what marks it as having quit, so changing either
// affects several tests.
const platform::RunningApplication editor{QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), 501, 11};

// Adds the paste shortcuts to the panel's fixture. The coordinator belongs to the model, so a test
// calls make() before paste().
class PasteTest : public PanelTest {
protected:
    PasteCoordinator& paste() { return model->paste(); }

    // Waits for the direct paste under way to end; true when it sent the keystroke.
    bool waitForPaste(QSignalSpy& finished)
    {
        // Looks for a result already recorded before waiting: the spy's wait() returns only for a
        // new signal, so a paste that had ended earlier would otherwise cost the full 20 seconds
        // and be reported as a failure.
        if (finished.isEmpty() && !finished.wait(generousMs))
            ADD_FAILURE() << "the direct paste did not end";
        // Taking the result out empties the spy for the next paste, which lets one spy serve a
        // whole loop of cases. A timeout gives false too, but the failure added above tells it
        // from a paste that ended without a keystroke.
        return !finished.isEmpty() && finished.takeFirst().at(0).toBool();
    }
};

// A clip with more than one item and more than one type, to show that neither is lost or merged
// when it is written back.
CapturedClip richClip(const QString& text)
{
    CapturedClip clip = textClip(text);
    // For "bold", the first item holds the plain text "bold" and the HTML "<b>bold</b>"; the
    // second holds only the plain text "second item". The text goes into the HTML unescaped, so it
    // should hold no markup of its own.
    clip.payload.items = {{{QStringLiteral("public.utf8-plain-text"), text.toUtf8()},
                           {QStringLiteral("public.html"), "<b>" + text.toUtf8() + "</b>"}},
                          {{QStringLiteral("public.utf8-plain-text"), "second item"}}};
    return clip;
}

TEST_F(PasteTest, CopyingBackPutsEveryStoredTypeOnTheClipboard)
{
    make();
    // Off, so that retrieving ends with the write and the toast even though a target is given
    // below.
    model->setDirectPasteEnabled(false);
    const CapturedClip clip = richClip("bold");
    const QUuid id = addClip(clip);
    // Puts another item on top, so that finding the retrieved one first afterwards proves that it
    // moved.
    addText("newer");
    const QDateTime before = item(id).lastUsedAt;
    panel().show();
    // The time of use is compared with a strict "greater than", so the test clock has to move
    // between adding the item and using it.
    clock.advance(1000);

    paste().retrieve(item(id), false, editor);
    ASSERT_EQ(doubles.pasteboard->writes().size(), 1);
    EXPECT_EQ(doubles.pasteboard->writes()[0], clip.payload.items);
    EXPECT_EQ(HUD::message(), "Copied — press ⌘V to paste.");
    EXPECT_FALSE(panel().isVisible());
    EXPECT_GT(item(id).lastUsedAt, before) << "marked used";
    EXPECT_EQ(store().items().first().id, id);
    EXPECT_TRUE(doubles.keyEvents->posted.isEmpty());
    EXPECT_TRUE(doubles.workspace.activations.isEmpty());
    // The monitor knows the write as its own.
    EXPECT_EQ(model->monitor().lastObservedChangeCount(), doubles.pasteboard->changeCount());

    // As plain text: one item holding only the text.
    paste().retrieve(item(id), true, std::nullopt);
    ASSERT_EQ(doubles.pasteboard->writes().size(), 2);
    // Of the two items in the clip only the first one's text is left: neither its HTML nor "second
    // item" is written.
    const QList<platform::Pasteboard::Item> plain{{{QStringLiteral("public.utf8-plain-text"), "bold"}}};
    EXPECT_EQ(doubles.pasteboard->writes()[1], plain);
}

TEST_F(PasteTest, AnItemThatCannotBeReadOrHasNoTextChangesNothing)
{
    make(true);
    // With direct paste on and the target in front, nothing but the failure itself keeps the
    // keystroke from being sent. That gives the empty keystroke list at the end its meaning.
    model->setDirectPasteEnabled(true);
    CapturedClip image;
    image.kind = ClipKind::image;
    image.payload.items = {{{QStringLiteral("public.png"), QByteArray("\x89PNG", 4)}}};
    image.summary.title = "Image 1 × 1";
    image.identity = "image";
    const QUuid imageID = addClip(image);
    const QUuid textID = addText("text");
    doubles.workspace.front = editor;
    panel().show();

    // Overwrites the stored payload with two bytes behind the store's back. The item is still
    // listed, with its title and date, but its content can no longer be read.
    RawDatabase(doubles.databasePath())
        .exec("UPDATE items SET payload = X'0102' WHERE id = '" + SealedEnvelope::idText(textID) + "'");
    // A copy of the listed item under an id the store has never seen, as if the item had gone
    // between being shown and being chosen. It gets the same message as unreadable content.
    ClipItem missing = item(textID);
    missing.id = QUuid::createUuid();
    // The flag asks for plain text. Cases and messages are matched by position: the image asked
    // for as plain text has none, while the other two fail on reading, before the kind of paste
    // matters.
    const std::pair<ClipItem, bool> cases[] = {{item(imageID), true}, {item(textID), false}, {missing, false}};
    const QString messages[] = {"This item has no text to paste as plain text.", "Couldn't read this item.",
                                "Couldn't read this item."};
    for (int i = 0; i < 3; ++i) {
        const QDateTime lastUsed = store().items().first().lastUsedAt;
        paste().retrieve(cases[i].first, cases[i].second, editor);
        EXPECT_EQ(HUD::message(), messages[i]);
        EXPECT_TRUE(doubles.pasteboard->writes().isEmpty());
        EXPECT_TRUE(panel().isVisible()) << "the panel stays open";
        EXPECT_EQ(store().items().first().lastUsedAt, lastUsed);
    }
    EXPECT_TRUE(doubles.keyEvents->posted.isEmpty());
}

TEST_F(PasteTest, ShiftReturnOnAnImageWhoseHTMLHasNoTextLeavesTheClipboardAlone)
{
    // As Firefox's "Copy Image" offers it: the picture, and HTML that is only its <img> tag.
    const QList<ClipPayload::Item> copy{{{QStringLiteral("public.html"), "<img src=\"https://example.com/a.png\">"},
                                         {QStringLiteral("public.png"), blankPNG(10, 10, 8, 2)}}};
    const auto made = ClipReader::make(copy, std::nullopt, std::nullopt, ProductPolicy::maxItemBytes);
    // The reader returns a variant that can hold something other than a clip, so this is asserted
    // before the clip is taken out.
    ASSERT_TRUE(std::holds_alternative<CapturedClip>(made));
    const CapturedClip clip = std::get<CapturedClip>(made);
    ASSERT_EQ(clip.kind, ClipKind(ClipKind::image));
    // The same copy as it was stored before an empty text counted as none.
    CapturedClip storedBefore = clip;
    // The summary now claims a text that the payload does not have. The refusal expected below
    // must therefore come from the content, not from this flag alone.
    storedBefore.summary.hasPlainText = true;
    // A different identity keeps the two otherwise equal copies apart in the history, so that each
    // can be selected by its own id.
    storedBefore.identity += "-before";

    make();
    model->setDirectPasteEnabled(true);
    doubles.workspace.front = editor;
    const std::pair<const char*, QUuid> items[] = {{"stored before", addClip(storedBefore)}, {"stored now", addClip(clip)}};
    addText("newest");
    panel().show();
    for (const auto& [name, id] : items) {
        SCOPED_TRACE(name);
        panel().setSelectionID(id);
        const QDateTime lastUsed = item(id).lastUsedAt;
        // Goes through the panel's key handling rather than calling the coordinator. The key
        // counts as handled even though the item is refused.
        EXPECT_TRUE(panel().handleKey(36, platform::CarbonModifier::shift)); // Shift-Return
        EXPECT_EQ(HUD::message(), "This item has no text to paste as plain text.");
        EXPECT_TRUE(doubles.pasteboard->writes().isEmpty()) << "the clipboard is left alone";
        EXPECT_TRUE(panel().isVisible()) << "the panel stays open";
        EXPECT_EQ(item(id).lastUsedAt, lastUsed);
        EXPECT_TRUE(doubles.keyEvents->posted.isEmpty());
    }
}

TEST_F(PasteTest, WithoutATargetOrTrustTheUserIsAskedToPaste)
{
    make();
    model->setDirectPasteEnabled(true);
    const QUuid id = addText("text");

    paste().retrieve(item(id), false, std::nullopt);
    EXPECT_EQ(HUD::message(), "Copied — press ⌘V to paste.");

    // Trust revoked since it was last read: read again, without a prompt.
    ASSERT_TRUE(model->isAccessibilityTrusted());
    // The double changes its answer without telling the model, which still believes it is trusted.
    // Only a fresh read during the paste can find out.
    doubles.accessibility->trusted = false;
    // Forgets the checks made so far, so that the list compared below holds just the paste's own
    // check: one entry, false, for a read without a prompt.
    doubles.accessibility->prompts.clear();
    QSignalSpy trust(model.get(), &AppModel::isAccessibilityTrustedChanged);
    paste().retrieve(item(id), false, editor);
    EXPECT_FALSE(model->isAccessibilityTrusted());
    EXPECT_EQ(trust.count(), 1);
    EXPECT_EQ(doubles.accessibility->prompts, QList<bool>{false});
    EXPECT_EQ(HUD::message(), "Copied — press ⌘V to paste. Direct paste needs Accessibility access.");
    EXPECT_EQ(doubles.pasteboard->writes().size(), 2);
    // The missing trust is found before a direct paste starts, so there is no pasteFinished to
    // wait for.
    EXPECT_EQ(paste().runningPastes(), 0);
}

TEST_F(PasteTest, ATargetInFrontGetsCommandVWithoutBeingAskedToActivate)
{
    make();
    model->setDirectPasteEnabled(true);
    const QUuid id = addText("text");
    // Set before the panel is shown, because the panel remembers the application then in front and
    // hands it out as targetApp().
    doubles.workspace.front = editor;
    panel().show();
    QSignalSpy finished(&paste(), &PasteCoordinator::pasteFinished);
    const QString toastBefore = HUD::message();
    // The message alone could not reveal a new toast with the same words; the generation grows
    // with each toast shown.
    const qint64 toastsBefore = HUD::generation();

    paste().retrieve(item(id), false, panel().targetApp());
    // No event loop has run since the call, so this sees the state in which retrieve() returned.
    // The wait on the next line is what lets the settle time pass.
    EXPECT_TRUE(doubles.keyEvents->posted.isEmpty()) << "sent only after the settle time";
    EXPECT_TRUE(waitForPaste(finished));
    const platform::FakeKeyEvents::Keystroke commandV{9, platform::CarbonModifier::command};
    EXPECT_EQ(doubles.keyEvents->posted, QList<platform::FakeKeyEvents::Keystroke>{commandV});
    EXPECT_EQ(doubles.keyEvents->commandVTargets, QList<platform::RunningApplication>{editor})
        << "sent for the target, which decides how it takes a paste";
    EXPECT_TRUE(doubles.workspace.activations.isEmpty());
    EXPECT_EQ(HUD::generation(), toastsBefore) << "a direct paste shows no toast";
    EXPECT_EQ(HUD::message(), toastBefore);
}

TEST_F(PasteTest, ATargetBehindIsActivatedAndPastedIntoOnceInFront)
{
    make();
    model->setDirectPasteEnabled(true);
    const QUuid id = addText("text");
    doubles.workspace.front = editor;
    panel().show();
    // The panel has the front now, as on X11; the target comes back when asked.
    doubles.workspace.front = platform::RunningApplication{std::nullopt, QStringLiteral("Corvane"), AppDoubles::ownProcess, 1};
    doubles.workspace.activationSucceeds = true;
    QObject::connect(&doubles.workspace, &platform::Workspace::didActivateApplication, [] {});
    QSignalSpy finished(&paste(), &PasteCoordinator::pasteFinished);
    // The target comes to the front only after 100 ms, while waitForPaste() runs the event loop. A
    // paste that looked at the front just once, right after asking, would give up here.
    QTimer::singleShot(100, [this] { doubles.workspace.front = editor; });

    paste().retrieve(item(id), false, editor);
    EXPECT_TRUE(waitForPaste(finished));
    // Checks that the target was the first to be asked, not how often it was asked; the keystroke,
    // however, must be sent exactly once.
    ASSERT_FALSE(doubles.workspace.activations.isEmpty());
    EXPECT_EQ(doubles.workspace.activations.first(), editor);
    EXPECT_EQ(doubles.keyEvents->posted.size(), 1);
}

TEST_F(PasteTest, ATargetThatNeverComesToTheFrontOrQuitsIsTold)
{
    make();
    model->setDirectPasteEnabled(true);
    const QUuid id = addText("text");
    QSignalSpy finished(&paste(), &PasteCoordinator::pasteFinished);

    struct Case {
        platform::RunningApplication target;
        bool quits;
        QString message;
    };
    // A missing name and an empty one both become "The app", so that no message starts with a
    // blank. The last case reuses the first one's target, now listed as terminated.
    const Case cases[] = {
        {editor, false, "Editor didn't come to the front. Copied — press ⌘V to paste."},
        {{std::nullopt, std::nullopt, 502, 12}, false, "The app didn't come to the front. Copied — press ⌘V to paste."},
        {{std::nullopt, QStringLiteral(""), 503, 13}, false, "The app didn't come to the front. Copied — press ⌘V to paste."},
        {editor, true, "The app you were using quit. Copied — press ⌘V to paste."},
    };
    for (const Case& c : cases) {
        // The doubles keep their state between cases, so front, terminated and activations are
        // reset each time. With nothing in front, no target can be found there.
        doubles.workspace.front = std::nullopt;
        doubles.workspace.terminated.clear();
        doubles.workspace.activations.clear();
        if (c.quits)
            doubles.workspace.terminated.append(c.target.processIdentifier);
        paste().retrieve(item(id), false, c.target);
        EXPECT_FALSE(waitForPaste(finished));
        EXPECT_EQ(HUD::message(), c.message);
        // The message is worked out from the target's present state, so this has to be asked
        // before the next case clears the list of terminated processes.
        EXPECT_EQ(paste().failureMessage(c.target), c.message);
        EXPECT_EQ(doubles.workspace.activations.size(), c.quits ? 0 : 1) << "a target that quit is not asked";
    }
    EXPECT_TRUE(doubles.keyEvents->posted.isEmpty());
    // One write for each of the four cases: a failed paste neither takes the content back nor
    // writes it again.
    EXPECT_EQ(doubles.pasteboard->writes().size(), 4) << "the content stays on the clipboard";
}

TEST_F(PasteTest, APanelShownAgainStopsThePaste)
{
    make();
    model->setDirectPasteEnabled(true);
    const QUuid id = addText("text");
    doubles.workspace.front = editor;
    QSignalSpy finished(&paste(), &PasteCoordinator::pasteFinished);
    paste().retrieve(item(id), false, editor);
    // Nothing has run the event loop since the retrieval, so the keystroke is certain to be still
    // pending. The editor stays in front in the double; the visible panel alone makes the paste
    // end as failed.
    panel().show(); // before the settle time is over
    EXPECT_FALSE(waitForPaste(finished));
    EXPECT_EQ(HUD::message(), "Editor didn't come to the front. Copied — press ⌘V to paste.");
    EXPECT_TRUE(doubles.keyEvents->posted.isEmpty());
}

// Where the application's paste key reads PRIMARY (a terminal's Shift+Insert), the user pastes by hand from
// there: the platform is asked to offer the item to the application it was chosen for, pasted or not.
TEST_F(PasteTest, TheApplicationAnItemIsChosenForIsOfferedItAsPrimaryPastedOrNot)
{
    make();
    const QUuid id = addText("text");
    const platform::RunningApplication terminal{QStringLiteral("org.example.Term"), QStringLiteral("Term"), 601, 21};
    const platform::RunningApplication other{QStringLiteral("org.example.Other"), QStringLiteral("Other"), 602, 22};
    QSignalSpy finished(&paste(), &PasteCoordinator::pasteFinished);

    // Nothing was chosen for an application yet: none is offered the item.
    paste().retrieve(item(id), false, std::nullopt);
    EXPECT_TRUE(doubles.keyEvents->primaryOffers.isEmpty());

    // The target is what is passed to retrieve(), which may be none; the application expected to
    // be offered the item is the terminal in each case.
    struct Case {
        const char* name;
        bool directPaste;
        std::optional<platform::RunningApplication> target;
        bool plain;
        bool posted;
    };
    const Case cases[] = {
        {"direct paste off", false, terminal, false, false},
        {"Copy Without Pasting: the application the panel was opened over", true, std::nullopt, false, false},
        {"Paste as Plain Text, direct paste off", false, terminal, true, false},
        {"pasted directly", true, terminal, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->setDirectPasteEnabled(c.directPaste);
        // The terminal has to be in front when the panel is shown, for that is how the panel knows
        // it when no target is passed, as in the second case.
        doubles.workspace.front = terminal;
        panel().show();
        doubles.workspace.front = other; // the front moved meanwhile: the item was still chosen for the terminal
        // The direct paste needs its target in front to send the key without asking for
        // activation.
        if (c.posted)
            doubles.workspace.front = terminal;
        doubles.keyEvents->primaryOffers.clear();
        // Writes add up over the cases, so each one is compared with the count just before it.
        const qsizetype writes = doubles.pasteboard->writes().size();

        paste().retrieve(item(id), c.plain, c.target);
        EXPECT_EQ(doubles.pasteboard->writes().size(), writes + 1);
        EXPECT_EQ(doubles.keyEvents->primaryOffers, QList<platform::RunningApplication>{terminal});
        if (c.posted)
            EXPECT_TRUE(waitForPaste(finished));
        else
            EXPECT_EQ(HUD::message(), "Copied — press ⌘V to paste.");
    }

    // An item that is not written is not offered either.
    doubles.keyEvents->primaryOffers.clear();
    // The panel remembers an application again and a target is passed as well, so an offer would
    // have somewhere to go. It is missing only because nothing was written.
    panel().show();
    ClipItem missing = item(id);
    missing.id = QUuid::createUuid();
    paste().retrieve(missing, false, terminal);
    EXPECT_EQ(HUD::message(), "Couldn't read this item.");
    EXPECT_TRUE(doubles.keyEvents->primaryOffers.isEmpty());
}

// Where no single key pastes, a direct paste sends nothing that would garble what the user types next: the
// item is on the clipboard, offered as PRIMARY, and the user is told to paste, as with direct paste off.
TEST_F(PasteTest, AnApplicationWhereNoKeyPastesIsSentNothingAndTheUserIsToldToPaste)
{
    make();
    model->setDirectPasteEnabled(true);
    const QUuid id = addText("text");
    const platform::RunningApplication neovim{QStringLiteral("nvim-qt"), QStringLiteral("Neovim-Qt"), 701, 31};
    // The double looks up the paste key by the application's identifier, so this text has to match
    // the first field of the target above.
    doubles.keyEvents->pasteKeys.insert(QStringLiteral("nvim-qt"), platform::PasteKey::none);
    doubles.workspace.front = neovim;
    panel().show();
    // Setting up may already have read the trust; cleared, the list shows only what the retrieval
    // does.
    doubles.accessibility->prompts.clear();

    paste().retrieve(item(id), false, panel().targetApp());
    EXPECT_EQ(HUD::message(), "Copied — press ⌘V to paste.");
    EXPECT_EQ(paste().runningPastes(), 0) << "nothing is pasted directly";
    EXPECT_EQ(doubles.pasteboard->writes().size(), 1);
    EXPECT_EQ(doubles.keyEvents->primaryOffers, QList<platform::RunningApplication>{neovim});
    EXPECT_FALSE(panel().isVisible());
    EXPECT_TRUE(doubles.workspace.activations.isEmpty());
    EXPECT_TRUE(doubles.accessibility->prompts.isEmpty()) << "the trust is not read for a paste that cannot be";
    EXPECT_TRUE(doubles.keyEvents->posted.isEmpty());
    EXPECT_TRUE(doubles.keyEvents->commandVTargets.isEmpty());
}

TEST_F(PasteTest, CommandVUsesTheKeyOfVInTheCurrentLayout)
{
    make();
    struct Case {
        QByteArray layout;
        QByteArray variant;
        std::uint16_t key;
    };
    const Case cases[] = {
        {"us", "", 9},
        {"us", "dvorak", 47}, // "v" is on the key of "." there
        {"ru", "", 9},        // no key gives "v": V's position
    };
    for (const Case& c : cases) {
        // Each layout is installed for the whole program and the key is looked up when the
        // keystroke is posted, so the same call gives 9 for "us" and 47 for "dvorak".
        auto layout = platform::XkbKeyLayout::fromNames(c.layout, c.variant);
        ASSERT_TRUE(layout) << c.layout.constData();
        platform::KeyboardLayoutSource::setSystem(std::make_shared<platform::FixedKeyboardLayoutSource>(layout));
        doubles.keyEvents->posted.clear();
        // Called directly, without a retrieval, so the keystroke is there on return and needs no
        // settle time or spy.
        paste().postCommandV(editor);
        ASSERT_EQ(doubles.keyEvents->posted.size(), 1);
        EXPECT_EQ(doubles.keyEvents->posted[0].keyCode, c.key) << c.layout.constData() << " " << c.variant.constData();
        EXPECT_EQ(doubles.keyEvents->posted[0].modifiers, platform::CarbonModifier::command);
    }
    // The layout source is shared by the whole program, so the last case's layout is not left in
    // place for later tests.
    platform::KeyboardLayoutSource::setSystem(nullptr);
}

// The toast

TEST_F(PasteTest, ALaterToastIsNotHiddenByAnEarlierOnesTimer)
{
    make();
    // Showing and hiding then take effect at once, so they can be checked without running the
    // event loop.
    display.setReduceMotion(true);
    HUD::show(*model, "first");
    const qint64 first = HUD::generation();
    QWidget* toast = HUD::window();
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->windowOpacity(), 1.0) << "with Reduce Motion, shown at once";

    HUD::show(*model, "second");
    EXPECT_EQ(HUD::window(), toast) << "one window for every toast";
    EXPECT_EQ(HUD::generation(), first + 1);
    // This is what the first toast's timer would ask for. If the first generation was 5, the
    // second is 6: a fade-out for 5 is out of date and does nothing, while one for 6 hides the
    // toast.
    HUD::fadeOut(first, true);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(HUD::message(), "second");
    HUD::fadeOut(first + 1, true);
    EXPECT_FALSE(toast->isVisible());

    // Without Reduce Motion it fades in from nothing and fades out before it is hidden.
    display.setReduceMotion(false);
    HUD::show(*model, "third");
    EXPECT_TRUE(toast->isVisible());
    EXPECT_LT(toast->windowOpacity(), 1.0);
    HUD::fadeOut(HUD::generation(), false);
    EXPECT_TRUE(toast->isVisible()) << "still fading";
    // The fade runs on the event loop, which this wait keeps going until the window is hidden.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toast->isVisible(); }, generousMs));
}

TEST_F(PasteTest, AToastIsNotHiddenByAFadeOutThatWasRunningWhenItCame)
{
    make();
    display.setReduceMotion(false);
    HUD::show(*model, "first");
    QWidget* toast = HUD::window();
    // This fade-out is for the current toast, so it does start; unlike one with an old generation,
    // it has to be stopped by the toast that follows.
    HUD::fadeOut(HUD::generation(), false);
    HUD::show(*model, "second");
    // Twice the length of a fade-out, long enough for the first one to have finished and hidden
    // the window had it been left running.
    QTest::qWait(HUD::fadeOutMs * 2);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(HUD::message(), "second");
}

TEST_F(PasteTest, TheToastIsAnnouncedWithItsMessage)
{
    make();
    QList<std::pair<QWidget*, QString>> announced;
    // The announcer is a replaceable function shared by the whole program. It is copied before
    // being replaced, both to be called from the replacement and to be put back.
    const HUD::Announcer original = HUD::announcer();
    HUD::announcer() = [&](QWidget* toast, const QString& message) {
        announced.append({toast, message});
        original(toast, message);
    };
    HUD::show(*model, "Copied — press ⌘V to paste.");
    HUD::show(*model, "Pinned items would exceed your storage limit.");
    // Put back before the test ends, because the replacement refers to this test's local
    // variables.
    HUD::announcer() = original;

    ASSERT_EQ(announced.size(), 2);
    EXPECT_EQ(announced[0].first, HUD::window());
    EXPECT_EQ(announced[0].second, "Copied — press ⌘V to paste.");
    EXPECT_EQ(announced[1].second, "Pinned items would exceed your storage limit.");
    // What assistive technologies read: a notification named by the current message.
    QAccessibleInterface* toast = QAccessible::queryAccessibleInterface(HUD::window());
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->role(), QAccessible::Notification);
    EXPECT_EQ(toast->text(QAccessible::Name), "Pinned items would exceed your storage limit.");
}

// What Qt's accessibility events said about the toast window while a test listened.
struct ToastEvent {
    QAccessible::Event type;
    QAccessible::Role role;
    QString name;
};
// The recorder is passed as a plain function and cannot capture a list, so it finds the one to
// fill here. Null means that no test is listening.
QList<ToastEvent>* toastEvents = nullptr;

void recordToastEvent(QAccessibleEvent* event)
{
    // Events about other widgets are left out, as are those that carry no object.
    if (!toastEvents || !event->object() || event->object() != HUD::window())
        return;
    QAccessibleInterface* accessible = event->accessibleInterface();
    // Role and name are copied as they stand during the event. The window is reused, so its name
    // read later would be that of the newest message. Without an accessible interface the entry
    // has no role and no name, and so can't match the check.
    toastEvents->append({event->type(), accessible ? accessible->role() : QAccessible::NoRole,
                         accessible ? accessible->text(QAccessible::Name) : QString()});
}

TEST_F(PasteTest, EveryToastIsReportedAsANotificationShowingWithItsMessage)
{
    make();
    QList<ToastEvent> events;
    toastEvents = &events;
    // The toast's own announcement, with its events recorded where they would go to the platform.
    const HUD::Announcer original = HUD::announcer();
    HUD::announcer() = [](QWidget* toast, const QString& message) { HUD::announce(toast, message, &recordToastEvent); };
    HUD::show(*model, "Copied — press ⌘V to paste.");
    // A second message while the first still shows is announced too.
    HUD::show(*model, "This item has no text to paste as plain text.");
    HUD::announcer() = original;
    // The list is local to this test, so the pointer is cleared before it goes away.
    toastEvents = nullptr;

    // The form screen readers speak on this platform: a notification reported showing, named by the message.
    for (const QString& message :
         QStringList{"Copied — press ⌘V to paste.", "This item has no text to paste as plain text."}) {
        // Other events may come before, between or after. The window is already visible when the
        // second message comes, so a show event has to be reported for the new message as well,
        // not just when the window first appears.
        EXPECT_TRUE(std::any_of(events.cbegin(), events.cend(), [&](const ToastEvent& e) {
            return e.type == QAccessible::ObjectShow && e.role == QAccessible::Notification && e.name == message;
        })) << message.toStdString();
    }
}

TEST_F(PasteTest, TheToastNeverTakesTheKeyboardOrTheMouse)
{
    make();
    HUD::show(*model, "message");
    const QWidget* toast = HUD::window();
    // The toast asks the user to press a key in another application, so that application must keep
    // the focus. The flags refuse focus and let clicks through to what lies beneath; the attribute
    // keeps showing the window from activating it.
    EXPECT_TRUE(toast->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(toast->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(toast->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(toast->isActiveWindow());
}

} // namespace
