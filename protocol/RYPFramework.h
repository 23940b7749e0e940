#pragma once

// The client protocol library: vocabulary, transport, server services (requests and their
// answers), the connection state machine, client services (notifications) and file transfer.

#include "KVDigestStream.h"
#include "RYPClient.h"
#include "RYPClientCall.h"
#include "RYPClientConnection.h"
#include "RYPClientFax.h"
#include "RYPClientService.h"
#include "RYPError.h"
#include "RYPFileTransferAgent.h"
#include "RYPInvocation.h"
#include "RYPServer.h"
#include "RYPServerCall.h"
#include "RYPServerCallList.h"
#include "RYPServerConnection.h"
#include "RYPServerFax.h"
#include "RYPServerFaxList.h"
#include "RYPServerRedirect.h"
#include "RYPServerService.h"
#include "RYPServerVoicemailList.h"
#include "RYPVocabulary.h"
#include "XMPPConnection.h"
#include "XMPPIqIdGenerator.h"
#include "XMPPJID.h"
