/*
 * Sets the shared list view controller up for faxes: the folder column shows titles, the columns
 * get starting widths, and Show and Save join the actions the base class answers.
 */
#include "KVFaxViewController.h"

#include "KVListTableModel.h"
#include "KVListTableView.h"
#include "RYPVocabulary.h"

KVFaxViewController::KVFaxViewController(KVListStore *store, KVAddressManager *addressManager, QObject *parent)
    : KVViewController(KVListKind::Fax, store, addressManager, parent)
{
    setUpView("KVFaxView");
    showFolderTitles(KVListTableModel::FaxFolder);
    // Widths for a window of 960 pixels; a layout the user stored replaces them.
    tableView()->setColumnWidth(
        KVListTableModel::FaxTime, columnWidthFor(KVListTableModel::FaxTime, widestTimeTexts()));
    tableView()->setColumnWidth(KVListTableModel::FaxDescription, 200);
    tableView()->setColumnWidth(
        KVListTableModel::FaxNumber, columnWidthFor(KVListTableModel::FaxNumber, { longNumberText() }));
    // Measured over all four folder titles, since the longest one depends on the translation.
    tableView()->setColumnWidth(KVListTableModel::FaxFolder,
        columnWidthFor(KVListTableModel::FaxFolder,
            { folderTitle(kind(), KVFaxListFolderNew), folderTitle(kind(), KVFaxListFolderOld),
                folderTitle(kind(), KVFaxListFolderPrivate), folderTitle(kind(), KVFaxListFolderSent) }));
}

KVFaxViewController::~KVFaxViewController() = default;

bool KVFaxViewController::answers(Action action) const
{
    // Says that faxes have the action at all; the window asks validateAction separately whether it
    // can run now.
    return action == Show || action == Save || KVViewController::answers(action);
}
