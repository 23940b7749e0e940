/*
 * Runs the dial window: text typed into the search field becomes contact suggestions in a
 * drop-down list, a choice there puts a number into the field, and the call button or its phone
 * menu dials what the field holds. Key presses reach doCommand() through the event filter before
 * the field sees them, so the list can take over arrows, Return and Escape while it is open. Typed
 * edits go through textEdited() to showSuggestions(), and directory matches may join the same list
 * later. The list controller is created at the first proposal, so code that uses it must allow for
 * null before then.
 */
#include "KVCallWindowController.h"

#include "KVAddressManager.h"
#include "KVDelayMenuButton.h"
#include "KVDirectorySuggestions.h"
#include "KVMenuWindowController.h"
#include "KVRecentCallsSink.h"
#include "KVSuggestionIndex.h"
#include "KVSuggestionRecord.h"
#include "KVTelURI.h"
#include "KVWindowActivation.h"
#include "SOASLLogger.h"
#include "ui_KVCallWindow.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMetaProperty>
#include <QSet>

using namespace KVSuggestion;

KVCallWindowController::KVCallWindowController(
    KVRequests *requests, const KVAddressManager *addressManager, KVRecentCallsSink *recentCalls, QObject *parent)
    : QObject(parent)
    , m_requests(requests)
    , m_addressManager(addressManager)
    , m_recentCalls(recentCalls)
    , m_window(std::make_unique<QWidget>())
    , m_ui(std::make_unique<Ui::KVCallWindow>())
    , m_phoneIdMenu(std::make_unique<QMenu>())
    , m_index(new KVSuggestionIndex(addressManager, this))
{
    m_ui->setupUi(m_window.get());
    m_window->setWindowTitle(qtTrId("KVCallWindowTitle"));
    m_ui->callButton->setText(qtTrId("KVCallButton"));
    m_ui->searchField->setPlaceholderText(qtTrId("KVCallFieldPlaceholder"));
    // A placeholder is gone once the user types; screen readers need a name that stays.
    m_ui->searchField->setAccessibleName(qtTrId("KVCallFieldName"));
    m_ui->searchField->installEventFilter(this);
    // textEdited fires for the user's edits only, not for setText(). The slots below that fill the
    // field themselves therefore do not start a new round of suggestions.
    connect(m_ui->searchField, &QLineEdit::textEdited, this, &KVCallWindowController::textEdited);
    connect(m_ui->searchField, &QLineEdit::returnPressed, this, &KVCallWindowController::onReturn);
    connect(m_ui->callButton, &QPushButton::clicked, this, &KVCallWindowController::onDial);

    // The button does not own the menu and looks at its entries on each press, so the menu may be
    // attached while still empty and refilled later.
    m_ui->callButton->setButtonMenu(m_phoneIdMenu.get());
    m_ui->callButton->setMenuDelay(PhoneMenuDelay);
    rebuildPhoneIdMenu();
    // The phone ids arrive with each login; a window made before that would never get them.
    if (m_requests)
        connect(m_requests, &KVRequests::phoneIdsChanged, this, &KVCallWindowController::rebuildPhoneIdMenu);
}

KVCallWindowController::~KVCallWindowController()
{
    // m_ui is destroyed before m_window, so a FocusOut sent while the widgets die would otherwise
    // run eventFilter() against a ui object that is already gone.
    m_ui->searchField->removeEventFilter(this); // the field's focus goes while the window dies
    delete m_menuWindowController; // its windows belong to ours
    m_menuWindowController = nullptr;
}

QLineEdit *KVCallWindowController::searchField() const { return m_ui->searchField; }

KVDelayMenuButton *KVCallWindowController::callButton() const { return m_ui->callButton; }

void KVCallWindowController::rebuildPhoneIdMenu()
{
    // Clearing deletes the old actions the menu owns, and their triggered connections go with
    // them, so repeated rebuilds leave no stale entries.
    m_phoneIdMenu->clear();
    if (!m_requests)
        return;
    const QVariantList ids = m_requests->phoneIds();
    for (const QVariant &id : ids) {
        const QString phoneId = id.toString();
        // A single ampersand in a menu title marks a shortcut letter, so it is doubled for
        // display: "A&B" is stored as "A&&B" and shown as "A&B". The untouched id travels in the
        // action's data, which is what onPhoneId() dials with.
        QAction *item = m_phoneIdMenu->addAction(QString(phoneId).replace(QLatin1Char('&'), QStringLiteral("&&")));
        item->setData(phoneId);
        connect(item, &QAction::triggered, this, [this, item] { onPhoneId(item); });
    }
}

void KVCallWindowController::showWindow()
{
    KVWindowActivation::activate(m_window.get());
    m_ui->searchField->setFocus();
}

void KVCallWindowController::toggleWindow()
{
    if (m_window->isVisible()) {
        cancelList();
        m_window->hide();
    } else {
        showWindow();
    }
}

void KVCallWindowController::openURL(const QString &url)
{
    bool immediate = false;
    const QString number = KVTelURI::phoneNumberFromURL(url, &immediate);
    if (number.isEmpty())
        return;
    showWindow();
    cancelList();
    // setText() does not raise textEdited, so the number from the link opens no list. It must be
    // in the field before onDial(), which reads the number from there.
    m_ui->searchField->setText(number);
    if (immediate)
        onDial();
}

void KVCallWindowController::onDial() { placeCall(QString()); }

void KVCallWindowController::onPhoneId(QAction *item)
{
    const QString phoneId = item ? item->data().toString() : QString();
    if (!phoneId.isEmpty())
        placeCall(phoneId);
}

void KVCallWindowController::placeCall(const QString &phoneId)
{
    // Only the space character is dropped, so "0711 123 45" is sent as "071112345"; other
    // separators stay. An empty result, or a missing m_requests, ends the call here and nothing is
    // remembered.
    const QString number = m_ui->searchField->text().remove(QLatin1Char(' '));
    if (number.isEmpty() || !m_requests)
        return;
    // Sent once logged in (the session logs in first when needed); a failure is said in words.
    const QPointer<KVRequests> requests(m_requests);
    m_requests->placeCall(number, phoneId, [requests](const KVAnswer &answer) {
        if (!answer.ok() && requests)
            requests->showErrorMessage(answer.error);
    });
    // Runs as soon as the request is handed over, without waiting for the answer, so a call that
    // fails later is in the recent calls too.
    addToRecentCalls(number);
}

void KVCallWindowController::addToRecentCalls(const QString &number)
{
    if (!m_recentCalls)
        return;
    // The name highlighted in the list comes first. Failing that, the name remembered by
    // onReturn() is used, but only while the number dialled is still the one taken with it; once
    // the user edits the number, the call is recorded without a name.
    QString name = m_menuWindowController ? m_menuWindowController->selectedName() : QString();
    if (name.isEmpty() && number == m_chosenNumber)
        name = m_chosenName;
    m_recentCalls->addRecentCall(number, name);
}

// Reached both from the field's returnPressed and from the list's choiceTaken. Without a list or a
// selected number it leaves the field and the remembered contact as they are.
void KVCallWindowController::onReturn()
{
    if (!m_menuWindowController)
        return;
    const QString number = m_menuWindowController->selectedNumber();
    if (number.isEmpty())
        return;
    m_chosenName = m_menuWindowController->selectedName();
    if (m_chosenName.isEmpty())
        m_chosenName = m_suggestedObject.value(kSuggestionLeanTitle).toString();
    // Kept without spaces because placeCall() strips them before addToRecentCalls() compares the
    // two; the field itself gets the number as the list gave it.
    m_chosenNumber = QString(number).remove(QLatin1Char(' '));
    m_ui->searchField->setText(number);
}

KVSuggestionList KVCallWindowController::suggestionsForText(const QString &text)
{
    return m_useIndex ? m_index->suggestionsForText(text)
                      : KVSuggestionList(suggestionsByScan(*m_addressManager, text));
}

bool KVCallWindowController::listVisible() const
{
    return m_menuWindowController && m_menuWindowController->isVisible();
}

void KVCallWindowController::cancelList()
{
    if (m_menuWindowController)
        m_menuWindowController->cancelSuggestions();
}

void KVCallWindowController::textEdited()
{
    // After a delete, and for a field emptied at once (clear button, cut): never propose
    // again what the user just removed.
    if (m_skipNextSuggestion || m_ui->searchField->text().isEmpty()) {
        m_suggestedObject.clear();
        cancelList();
        m_skipNextSuggestion = false;
        return;
    }
    updateSuggestionsFromControl();
}

void KVCallWindowController::updateSuggestionsFromControl()
{
    if (!m_menuWindowController) {
        m_menuWindowController = new KVMenuWindowController;
        connect(m_menuWindowController, &KVMenuWindowController::selectionChanged, this,
            &KVCallWindowController::updateWithSelectedSuggestion);
        connect(m_menuWindowController, &KVMenuWindowController::choiceTaken, this, &KVCallWindowController::onReturn);
    }
    QLineEdit *field = m_ui->searchField;
    // A highlighted suggestion completes the field with a selected tail, which is not the user's
    // text. With "Anna Berg" shown and everything after "An" selected, the selection starts at 2
    // and only "An" is looked up.
    const int insertionPoint = field->hasSelectedText() ? field->selectionStart() : field->cursorPosition();
    const QString typed = field->text().left(insertionPoint);
    if (typed.isEmpty())
        return;
    const KVSuggestionList suggestions = suggestionsForText(typed);
    // Stored before the directory is asked, so that its answer is compared with this text and not
    // with the previous one.
    m_typed = typed;
    m_localSuggestions = suggestions;
    if (m_directorySuggestions)
        m_directorySuggestions->request(typed);
    showSuggestions(suggestions);
}

// Needs m_menuWindowController to exist: updateSuggestionsFromControl() creates it first and
// directorySuggestionsArrived() checks for it.
void KVCallWindowController::showSuggestions(const KVSuggestionList &suggestions)
{
    if (suggestions.isEmpty()) {
        m_suggestedObject.clear();
        cancelList();
        return;
    }
    // The first row stands as the suggested contact until the user highlights another; doCommand()
    // consults it to decide whether Left and Right belong to the list.
    m_suggestedObject = suggestions.at(0);
    m_menuWindowController->setSuggestions(suggestions);
    if (!m_menuWindowController->isVisible())
        m_menuWindowController->beginForTextField(m_ui->searchField);
}

void KVCallWindowController::setCompanyDirectory(KVCompanyDirectory *directory)
{
    // Deleting the old helper also drops its connection, so no answer from the former directory
    // can reach the list. Passing null simply turns directory matches off.
    delete m_directorySuggestions;
    m_directorySuggestions = nullptr;
    if (!directory)
        return;
    m_directorySuggestions = new KVDirectorySuggestions(directory, this);
    connect(m_directorySuggestions, &KVDirectorySuggestions::suggestionsArrived, this,
        &KVCallWindowController::directorySuggestionsArrived);
}

void KVCallWindowController::directorySuggestionsArrived(const QString &typed, const QList<QVariantMap> &records)
{
    // Only for the text still typed, and only while the user has not left the list or field.
    if (typed != m_typed || !m_menuWindowController || m_ui->searchField->text().isEmpty())
        return;
    // A person the address books already offer is not offered twice.
    QSet<QString> local;
    // People are compared by exact title, so two spellings of one name count as two people.
    for (int row = 0; row < m_localSuggestions.size(); ++row)
        local.insert(m_localSuggestions.at(row).value(kSuggestionLeanTitle).toString());
    QList<QVariantMap> more;
    for (const QVariantMap &record : records)
        if (!local.contains(record.value(kSuggestionLeanTitle).toString()))
            more.append(record);
    if (more.isEmpty())
        return;
    // A user already choosing in the list is not disturbed.
    if (listVisible() && !m_menuWindowController->selectedSuggestion().isEmpty())
        return;
    // The directory's records go after the local ones, so the local rows keep their positions and
    // the first of them stays the suggested contact.
    showSuggestions(m_localSuggestions.appended(more));
}

void KVCallWindowController::updateWithSelectedSuggestion()
{
    const QVariantMap suggestion = m_menuWindowController->selectedSuggestion();
    if (suggestion.isEmpty())
        return;
    QLineEdit *field = m_ui->searchField;
    // Must be read before setText(), which moves the cursor to the end and drops the selection.
    const int typedLength = field->hasSelectedText() ? field->selectionStart() : field->cursorPosition();
    const QString title = suggestion.value(kSuggestionLeanTitle).toString();
    field->setText(title);
    // The part the user did not type stays selected, so typing on replaces it.
    const int keep = qMin(typedLength, title.size());
    // The negative length selects backwards from the end and leaves the cursor at keep. For "Anna
    // Berg" (9 characters) with 2 typed, setSelection(9, -7) marks positions 2 to 9, so the next
    // highlighted row again finds 2 as the typed length. A title shorter than the typed text gives
    // length 0 and selects nothing.
    field->setSelection(title.size(), keep - title.size());
    m_suggestedObject = suggestion;
}

bool KVCallWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->searchField && event->type() == QEvent::KeyPress)
        return doCommand(static_cast<QKeyEvent *>(event));
    if (watched == m_ui->searchField && event->type() == QEvent::FocusOut) {
        // Ending the edit closes the list; a click into the list itself never takes focus.
        if (static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            cancelList();
    }
    return false;
}

// The field's key commands; true when the field must not act on the key itself.
bool KVCallWindowController::doCommand(QKeyEvent *event)
{
    const bool visible = listVisible();
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (!visible)
            return false;
        event->key() == Qt::Key_Up ? m_menuWindowController->moveUp() : m_menuWindowController->moveDown();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Only a contact that carries a list of numbers claims these keys; otherwise they move the
        // cursor in the field as usual.
        if (!visible || !m_suggestedObject.contains(kSuggestionNumbers))
            return false;
        event->key() == Qt::Key_Left ? m_menuWindowController->moveLeft() : m_menuWindowController->moveRight();
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete: {
        // The field deletes now, with the flag up for the text change it makes; a delete that
        // changed nothing (empty field) must not swallow the next proposal.
        m_skipNextSuggestion = true;
        QObject *field = m_ui->searchField;
        // Calling event() directly bypasses the event filter, so the key does not come back here.
        // Any textEdited it causes runs before the call returns, while the flag is still set.
        field->event(event);
        m_skipNextSuggestion = false;
        return true;
    }
    case Qt::Key_Space:
        if (!(event->modifiers() & Qt::ControlModifier))
            return false;
        // Complete: propose now, or close what is proposed.
        if (visible)
            cancelList();
        else
            updateSuggestionsFromControl();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!visible)
            return false;
        // Reporting the key as handled keeps the field from also emitting returnPressed, which
        // would run onReturn() by a second route.
        m_menuWindowController->insertNewline();
        return true;
    // Works in two steps: the first press closes an open list and keeps the text, the next one
    // empties the field.
    case Qt::Key_Escape:
        if (visible)
            cancelList();
        else
            m_ui->searchField->clear();
        return true;
    default:
        return false;
    }
}
