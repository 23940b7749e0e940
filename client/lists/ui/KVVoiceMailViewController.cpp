#include "KVVoiceMailViewController.h"

#include "KVDurationValueTransformer.h"
#include "KVListTableModel.h"
#include "KVListTableView.h"
#include "RYPVocabulary.h"

KVVoiceMailViewController::KVVoiceMailViewController(
    KVListStore *store, KVAddressManager *addressManager, QObject *parent)
    : KVViewController(KVListKind::Voicemail, store, addressManager, parent)
{
    setUpView("KVVoiceMailView");
    tableView()->setItemDelegateForColumn(
        KVListTableModel::VoicemailDuration, new KVDurationValueTransformer(tableView()));
    showFolderTitles(KVListTableModel::VoicemailFolder);
    // Widths for a window of 960 pixels, every column in sight; a layout the user stored replaces them.
    tableView()->setColumnWidth(
        KVListTableModel::VoicemailTime, columnWidthFor(KVListTableModel::VoicemailTime, widestTimeTexts()));
    tableView()->setColumnWidth(KVListTableModel::VoicemailDescription, 135);
    tableView()->setColumnWidth(
        KVListTableModel::VoicemailCaller, columnWidthFor(KVListTableModel::VoicemailCaller, { longNumberText() }));
    tableView()->setColumnWidth(KVListTableModel::VoicemailMailbox, 90);
    tableView()->setColumnWidth(KVListTableModel::VoicemailFolder,
        columnWidthFor(KVListTableModel::VoicemailFolder,
            { folderTitle(kind(), KVVoicemailListFolderInbox), folderTitle(kind(), KVVoicemailListFolderOld),
                folderTitle(kind(), KVVoicemailListFolderPrivate) }));
    // The last column fills the rest of the table but asks no more than its texts need.
    tableView()->setColumnWidth(KVListTableModel::VoicemailDuration,
        columnWidthFor(KVListTableModel::VoicemailDuration, { QStringLiteral("00:00:00") }));
}

KVVoiceMailViewController::~KVVoiceMailViewController() = default;

bool KVVoiceMailViewController::answers(Action action) const
{
    return action == Dial || action == Show || action == Save || KVViewController::answers(action);
}

void KVVoiceMailViewController::onDial(bool fromButton)
{
    // The toolbar's button calls the first selected caller back; the context menu the clicked one.
    int row = clickedRow();
    const QList<int> selected = tableView()->selectedRows();
    if (fromButton || row < 0)
        row = selected.isEmpty() ? -1 : selected.first();
    else if (!selected.isEmpty())
        selectRow(row);
    if (!hasEntryAt(row)) {
        alert();
        return;
    }
    placeCall(entryAt(row).callerNumber);
}
