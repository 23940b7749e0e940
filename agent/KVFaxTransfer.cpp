/*
 * Builds fax transfers on the heap, each owned by the caller, blank or with an id.
 */
#include "KVFaxTransfer.h"

std::unique_ptr<KVFaxTransfer> KVFaxTransfer::faxTransfer() { return std::make_unique<KVFaxTransfer>(); }

std::unique_ptr<KVFaxTransfer> KVFaxTransfer::faxTransferWithId(const QString &faxId)
{
    auto transfer = faxTransfer();
    transfer->faxId = faxId;
    return transfer;
}
