#include "KVRedirectWindowController.h"

#include "KVRadioPopupCell.h"
#include "KVRadioTextCell.h"
#include "KVRedirectFilterModel.h"
#include "KVRedirectTableModel.h"
#include "KVTimeoutPopupCell.h"
#include "KVWindowActivation.h"
#include "SOASLLogger.h"
#include "ZNTPropertyList.h"
#include "ui_KVRedirectWindow.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QMessageBox>
#include <QShortcut>

namespace {

// Column widths that fit a number, a phone number and a box name without crowding.
constexpr int IsEnabledWidth = 52;
constexpr int CalledNumberWidth = 140;
constexpr int TimeoutWidth = 80;
constexpr int ToWidth = 28;
constexpr int RedirectDestinationWidth = 190;
constexpr int HeaderTitlePadding = 24;

// What failed, for describeFailure: the phone system's fault, or the session's words.
QVariant failureOf(const KVAnswer &answer)
{
    return answer.fault.isEmpty() ? QVariant(answer.error) : QVariant(answer.fault);
}

// Words for a fault or an error record, for the status line.
QString describeFailure(const QVariant &failure)
{
    const QVariantMap map = failure.toMap();
    for (const char *key : { "faultString", "text" }) {
        const QString text = map.value(QLatin1String(key)).toString();
        if (!text.isEmpty())
            return text;
    }
    const QVariantMap info = map.value(QStringLiteral("userInfo")).toMap();
    const QString text = info.value(QStringLiteral("text")).toString();
    if (!text.isEmpty())
        return text;
    for (const char *key : { "faultCode", "code" }) {
        if (map.contains(QLatin1String(key)))
            //% "error %1"
            return qtTrId("RedirectErrorCode").arg(map.value(QLatin1String(key)).toLongLong());
    }
    return failure.toString();
}
} // namespace

KVRedirectWindowController::KVRedirectWindowController(KVRequests *requests, QObject *parent)
    : QObject(parent)
    , m_requests(requests)
    , m_window(std::make_unique<QWidget>(nullptr, Qt::Window))
    , m_ui(std::make_unique<Ui::KVRedirectWindow>())
{
    m_ui->setupUi(m_window.get());
    m_window->installEventFilter(this);

    m_redirectList = new KVRedirectTableModel(this);
    m_arrayController = new KVRedirectFilterModel(this);
    m_arrayController->setSourceModel(m_redirectList);
    connect(m_redirectList, &KVRedirectTableModel::edited, this, [this] { m_dirty = true; });
    connect(m_redirectList, &QAbstractItemModel::dataChanged, this, &KVRedirectWindowController::updateButtons);
    connect(m_redirectList, &QAbstractItemModel::modelReset, this, &KVRedirectWindowController::updateButtons);

    QTableView *table = m_ui->tableView;
    table->setModel(m_arrayController);
    table->setItemDelegateForColumn(KVRedirectTableModel::RedirectDestinationColumn, new KVRadioTextCell(table));
    table->setItemDelegateForColumn(KVRedirectTableModel::VoiceboxNameColumn, new KVRadioPopupCell(table));
    table->setItemDelegateForColumn(KVRedirectTableModel::TimeoutColumn, new KVTimeoutPopupCell(table));
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(qMax(table->verticalHeader()->defaultSectionSize(), 26));
    QHeaderView *header = table->horizontalHeader();
    header->setStretchLastSection(true);
    header->setHighlightSections(false);
    // At least wide enough for the column's title in the language shown.
    const QList<QPair<int, int>> widths = { { KVRedirectTableModel::IsEnabledColumn, IsEnabledWidth },
        { KVRedirectTableModel::CalledNumberColumn, CalledNumberWidth },
        { KVRedirectTableModel::TimeoutColumn, TimeoutWidth }, { KVRedirectTableModel::ToColumn, ToWidth },
        { KVRedirectTableModel::RedirectDestinationColumn, RedirectDestinationWidth } };
    for (const auto &column : widths) {
        const QString title = m_redirectList->headerData(column.first, Qt::Horizontal).toString();
        header->resizeSection(
            column.first, qMax(column.second, header->fontMetrics().horizontalAdvance(title) + HeaderTitlePadding));
    }

    for (QAbstractButton *button : { alwaysButton(), busyButton(), timeoutButton() })
        connect(button, &QAbstractButton::clicked, this, &KVRedirectWindowController::onSelectionButton);
    connect(refreshButton(), &QAbstractButton::clicked, this, &KVRedirectWindowController::onAktualisieren);
    connect(cancelButton(), &QAbstractButton::clicked, this, &KVRedirectWindowController::onAbbrechen);
    connect(applyButton(), &QAbstractButton::clicked, this, &KVRedirectWindowController::onUebernehemen);
    connect(saveButton(), &QAbstractButton::clicked, this, &KVRedirectWindowController::onSpeichern);
    // Escape cancels; an open cell editor takes Escape first.
    auto *cancel = new QShortcut(QKeySequence::Cancel, m_window.get());
    connect(cancel, &QShortcut::activated, this, &KVRedirectWindowController::onAbbrechen);
    auto *save = new QShortcut(QKeySequence::Save, m_window.get());
    connect(save, &QShortcut::activated, this, &KVRedirectWindowController::onSpeichern);

    retranslate();
    m_ui->statusLabel->hide();
    selectButtonWithTag(KVRedirectFilterModel::AlwaysTag);
    updateButtons();

    connect(m_requests, &KVRequests::connectionStateChanged, this, &KVRedirectWindowController::connectionStateChanged);
}

KVRedirectWindowController::~KVRedirectWindowController() { m_window->removeEventFilter(this); }

QTableView *KVRedirectWindowController::tableView() const { return m_ui->tableView; }
QAbstractButton *KVRedirectWindowController::alwaysButton() const { return m_ui->alwaysButton; }
QAbstractButton *KVRedirectWindowController::busyButton() const { return m_ui->busyButton; }
QAbstractButton *KVRedirectWindowController::timeoutButton() const { return m_ui->timeoutButton; }
QAbstractButton *KVRedirectWindowController::refreshButton() const { return m_ui->refreshButton; }
QAbstractButton *KVRedirectWindowController::cancelButton() const { return m_ui->cancelButton; }
QAbstractButton *KVRedirectWindowController::applyButton() const { return m_ui->applyButton; }
QAbstractButton *KVRedirectWindowController::saveButton() const { return m_ui->saveButton; }
QLabel *KVRedirectWindowController::statusLabel() const { return m_ui->statusLabel; }

const QStringList &KVRedirectWindowController::timeouts() const { return KVRedirectTableModel::timeouts(); }

const QList<qint64> &KVRedirectWindowController::internalTimeouts() const
{
    return KVRedirectTableModel::internalTimeouts();
}

bool KVRedirectWindowController::hasUnsentChanges() const { return m_redirectList->hasChangedRules(); }

void KVRedirectWindowController::retranslate()
{
    //% "Call Forwarding"
    m_window->setWindowTitle(qtTrId("RedirectWindowTitle"));
    //% "&Always"
    m_ui->alwaysButton->setText(qtTrId("RedirectAlways"));
    //% "When &Busy"
    m_ui->busyButton->setText(qtTrId("RedirectBusy"));
    //% "After &Time-out"
    m_ui->timeoutButton->setText(qtTrId("RedirectTimeout"));
    //% "Forwarding rules"
    m_ui->tableView->setAccessibleName(qtTrId("RedirectRulesName"));
    //% "&Refresh"
    m_ui->refreshButton->setText(qtTrId("RedirectRefresh"));
    //% "Cancel"
    m_ui->cancelButton->setText(qtTrId("RedirectCancel"));
    //% "A&pply"
    m_ui->applyButton->setText(qtTrId("RedirectApply"));
    //% "&Save"
    m_ui->saveButton->setText(qtTrId("RedirectSave"));
}

void KVRedirectWindowController::showAndRefresh()
{
    KVWindowActivation::activate(m_window.get());
    // A second opening while the user is still editing only brings the window forward.
    if (!hasUnsentChanges() && !m_savePending)
        load();
}

void KVRedirectWindowController::onSelectionButton()
{
    if (QObject *button = sender())
        selectButtonWithTag(button->property("tag").toInt());
}

void KVRedirectWindowController::selectButtonWithTag(int tag)
{
    for (QAbstractButton *button : { alwaysButton(), busyButton(), timeoutButton() })
        button->setChecked(button->property("tag").toInt() == tag);
    // The time-out only means something for time-out rules; its column sits third.
    tableView()->setColumnHidden(KVRedirectTableModel::TimeoutColumn, tag != KVRedirectFilterModel::TimeoutTag);
    m_selectedTag = tag;
    m_arrayController->setSelectedTag(tag);
}

void KVRedirectWindowController::onAktualisieren()
{
    if (hasUnsentChanges()) {
        askBeforeDropping(false, [this] { load(); });
        return;
    }
    load();
}

void KVRedirectWindowController::load()
{
    QPointer<KVRedirectWindowController> self(this);
    m_loadPending = true;
    //% "Loading the forwarding rules…"
    setStatus(qtTrId("RedirectLoading"));
    updateButtons();
    // Sent once logged in; the answer finds the window gone, or a later load current.
    const quint64 load = ++m_loadSequence;
    m_requests->readRedirects([self, load](const KVAnswer &answer) {
        if (!self || load != self->m_loadSequence || !self->m_loadPending)
            return;
        if (answer.ok())
            self->loadAnswered(answer.value, true, QVariant());
        else
            self->loadAnswered(QVariant(), true, failureOf(answer));
    });
}

void KVRedirectWindowController::loadAnswered(const QVariant &settings, bool plist, const QVariant &fault)
{
    m_loadPending = false;
    QString failure;
    if (fault.isValid() && !fault.isNull()) {
        SOASLLogger::shared()->error("%s fault: %@", Q_FUNC_INFO, fault);
        failure = describeFailure(fault);
    }
    if (settings.isValid() && !settings.isNull()) {
        QVariant value = settings;
        QString error;
        if (plist) {
            value = ZNTPropertyList::fromData(settings.toByteArray(), &error);
            if (!value.isValid())
                error = QStringLiteral("not a property list: %1").arg(error);
        }
        QVariantList list;
        QStringList skipped;
        if (error.isEmpty() && KVRedirectTableModel::readRedirectSettings(value, &list, &error, &skipped)) {
            for (const QString &why : qAsConst(skipped))
                SOASLLogger::shared()->error("%s rule left out: %@", Q_FUNC_INFO, why);
            m_redirectList->setRedirectSettings(list);
        } else {
            // The rules already shown stay: an answer we cannot read says nothing about them.
            SOASLLogger::shared()->error("%s unreadable redirect settings (%@): %@", Q_FUNC_INFO, error, settings);
            //% "the answer of the phone system could not be read"
            failure = qtTrId("RedirectUnreadableAnswer");
        }
    }
    m_dirty = false;
    if (failure.isEmpty()) {
        setStatus(QString());
    } else {
        loadFailed(failure);
    }
    updateButtons();
}

void KVRedirectWindowController::loadFailed(const QString &reason)
{
    //% "The forwarding rules could not be loaded: %1."
    setStatus(qtTrId("RedirectLoadFailed").arg(reason), true);
    reportTransmissionError();
}

void KVRedirectWindowController::reportTransmissionError()
{
    //% "The phone system did not accept the request or could not be reached."
    m_requests->showErrorMessage(qtTrId("TransmissionError"));
}

void KVRedirectWindowController::onSpeichern()
{
    m_shouldClose = true;
    sendChanges();
}

void KVRedirectWindowController::onUebernehemen()
{
    m_shouldClose = false;
    sendChanges();
}

void KVRedirectWindowController::sendChanges()
{
    if (m_savePending)
        return;
    // An open cell editor holds an edit the user expects to be saved with the rest.
    const QModelIndex current = tableView()->currentIndex();
    if (QWidget *editor = current.isValid() ? tableView()->indexWidget(current) : nullptr) {
        QAbstractItemDelegate *delegate = tableView()->itemDelegateForColumn(current.column());
        if (!delegate)
            delegate = tableView()->itemDelegate();
        Q_EMIT delegate->commitData(editor);
        Q_EMIT delegate->closeEditor(editor);
    }
    const QVariantList changed = m_redirectList->changedSettings();
    if (changed.isEmpty()) {
        m_shouldClose = false;
        //% "There are no changes to save."
        setStatus(qtTrId("RedirectNothingToSave"));
        return;
    }
    QByteArray plist;
    QString error;
    if (!ZNTPropertyList::write(changed, ZNTPropertyList::Format::Xml, &plist, &error)) {
        SOASLLogger::shared()->error("%s cannot write the settings: %@", Q_FUNC_INFO, error);
        m_shouldClose = false;
        //% "Your changes could not be saved: %1. They are still shown here; apply them again, or cancel to drop them."
        setStatus(qtTrId("RedirectSaveFailed").arg(error), true);
        return;
    }
    QPointer<KVRedirectWindowController> self(this);
    m_savePending = true;
    //% "Saving…"
    setStatus(qtTrId("RedirectSaving"));
    updateButtons();
    m_requests->writeRedirects(plist, [self](const KVAnswer &answer) {
        if (!self || !self->m_savePending)
            return;
        self->saveAnswered(answer.ok() ? QVariant() : failureOf(answer));
    });
}

void KVRedirectWindowController::saveAnswered(const QVariant &fault)
{
    m_savePending = false;
    if (fault.isValid() && !fault.isNull()) {
        SOASLLogger::shared()->error("%s fault: %@", Q_FUNC_INFO, fault);
        // The edits stay, so the user can correct them and try again, or cancel.
        m_shouldClose = false;
        setStatus(qtTrId("RedirectSaveFailed").arg(describeFailure(fault)), true);
        reportTransmissionError();
        updateButtons();
        return;
    }
    m_dirty = false;
    if (m_shouldClose) {
        closeWindow();
    } else {
        m_redirectList->revertEdits(); // sent: the fresh rules replace them in a moment
        load();
    }
}

void KVRedirectWindowController::setStatus(const QString &text, bool error)
{
    QLabel *label = m_ui->statusLabel;
    label->setText(text);
    label->setProperty("error", error);
    QPalette palette = m_window->palette();
    // A red that reads on the window's colour: dark on light windows, light on dark ones.
    if (error)
        palette.setColor(QPalette::WindowText,
            palette.color(QPalette::Window).lightnessF() < 0.5 ? QColor(0xff, 0x8a, 0x80) : QColor(0xb0, 0x1e, 0x1e));
    label->setPalette(palette);
    label->setVisible(!text.isEmpty());
}

void KVRedirectWindowController::updateButtons()
{
    const bool busy = m_savePending;
    saveButton()->setEnabled(!busy);
    applyButton()->setEnabled(!busy);
    refreshButton()->setEnabled(!busy && !m_loadPending);
    // Edits made while rules are on their way would be replaced by them unseen.
    tableView()->setEnabled(!busy && !m_loadPending);
}

bool KVRedirectWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // A close from the window system (title bar, Alt+F4, the compositor) arrives here while Qt
    // is closing the window: calling close() again then does nothing. Let it close, or keep the
    // window open and ask; the answer closes it later.
    if (watched == m_window.get() && event->type() == QEvent::Close && !m_closing) {
        if (m_connectionLostSheet || hasUnsentChanges()) {
            event->ignore();
            requestClose();
            return true;
        }
        dropEdits();
        return false;
    }
    return QObject::eventFilter(watched, event);
}

void KVRedirectWindowController::onAbbrechen() { requestClose(); }

void KVRedirectWindowController::requestClose()
{
    if (m_connectionLostSheet)
        return; // the sheet closes the window when it ends
    if (hasUnsentChanges()) {
        askBeforeDropping(true, [this] { closeWindow(); });
        return;
    }
    closeWindow();
}

void KVRedirectWindowController::closeWindow()
{
    dropEdits();
    m_closing = true;
    m_window->close();
    m_closing = false;
}

void KVRedirectWindowController::dropEdits()
{
    if (m_question)
        m_question->close();
    // Edits that were not sent go with the window; the next opening loads the rules afresh.
    m_redirectList->revertEdits();
    m_dirty = false;
    m_shouldClose = false;
    setStatus(QString());
}

void KVRedirectWindowController::askBeforeDropping(bool closeAfterSave, std::function<void()> drop)
{
    if (m_question) {
        m_question->raise();
        return;
    }
    auto *box = new QMessageBox(m_window.get());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Question);
    //% "Do you want to save your changes to the call forwarding?"
    box->setText(qtTrId("RedirectSaveQuestion"));
    //% "Your changes will be lost if you don't save them."
    box->setInformativeText(qtTrId("RedirectSaveQuestionDetail"));
    //% "&Save"
    QPushButton *save = box->addButton(qtTrId("RedirectSave"), QMessageBox::AcceptRole);
    //% "Do&n't Save"
    QPushButton *discard = box->addButton(qtTrId("RedirectDontSave"), QMessageBox::DestructiveRole);
    QPushButton *keep = box->addButton(qtTrId("RedirectCancel"), QMessageBox::RejectRole);
    box->setDefaultButton(save);
    box->setEscapeButton(keep);
    box->setObjectName(QStringLiteral("RedirectSaveQuestion"));
    connect(box, &QMessageBox::buttonClicked, this, [this, save, discard, closeAfterSave, drop](QAbstractButton *b) {
        if (b == save) {
            if (closeAfterSave)
                onSpeichern();
            else
                onUebernehemen();
        } else if (b == discard) {
            drop();
        }
    });
    connect(box, &QMessageBox::finished, this, [this] { m_question.clear(); });
    m_question = box;
    box->open();
}

void KVRedirectWindowController::connectionStateChanged()
{
    if (!m_window->isVisible() || m_connectionLostSheet)
        return;
    if (m_requests->connectionState() != KVRequests::ConnectionNone)
        return;
    if (m_question)
        m_question->close();
    m_loadPending = false;
    m_savePending = false;
    updateButtons();
    const bool unsent = hasUnsentChanges();
    auto *sheet = new QMessageBox(m_window.get());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setIcon(QMessageBox::Warning);
    sheet->setObjectName(QStringLiteral("RedirectConnectionLost"));
    sheet->setText(unsent
            //% "The connection to the phone system was lost. Your changes to the call forwarding could not be saved."
            ? qtTrId("RedirectConnectionLostUnsaved")
            //% "The connection to the phone system was lost. The call forwarding can be changed again after the next
            // login."
            : qtTrId("RedirectConnectionLost"));
    sheet->setStandardButtons(QMessageBox::Ok);
    connect(sheet, &QMessageBox::finished, this, [this] {
        m_connectionLostSheet.clear();
        closeWindow();
    });
    m_connectionLostSheet = sheet;
    sheet->open();
}
