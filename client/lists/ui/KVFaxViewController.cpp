#include "KVFaxViewController.h"

#include "KVListTableModel.h"
#include "KVListTableView.h"
#include "ui_KVFaxView.h"

KVFaxViewController::KVFaxViewController(KVListStore *store, KVAddressManager *addressManager, QObject *parent)
    : KVViewController(KVListKind::Fax, store, addressManager, parent)
    , m_ui(std::make_unique<Ui::KVFaxView>())
{
    auto *view = new QWidget;
    m_ui->setupUi(view);
    setUpView(view, m_ui->tableView);
    tableView()->setColumnWidth(KVListTableModel::FaxTime, 150);
    tableView()->setColumnWidth(KVListTableModel::FaxDescription, 220);
    tableView()->setColumnWidth(KVListTableModel::FaxNumber, 140);
}

KVFaxViewController::~KVFaxViewController() = default;

bool KVFaxViewController::answers(Action action) const
{
    return action == Show || action == Save || KVViewController::answers(action);
}
