/* Every public header of the SDK's session, services and broadcast receiver
 * compiles as C. */
#include "qdv_binder_mgr.h"
#include "qdv_csprocessor.h"
#include "qdv_datareport.h"
#include "qdv_event.h"
#include "qdv_json.h"
#include "qdv_login.h"
#include "qdv_msg_center.h"
#include "qdv_msg_datapoint.h"
#include "qdv_notify.h"
#include "qdv_onoff_line.h"
#include "qdv_ota_impl.h"
#include "qdv_sdk.h"
#include "qdv_seqmgr.h"
#include "qdv_servers.h"
#include "qdv_simcard_dev_reg.h"
#include "qdv_sockdelegate.h"
#include "qdv_state.h"
#include "qdv_timer.h"
#include "qdv_yappalink_broadcast.h"

int qdv_session_headers_compile_as_c(void)
{
    return (int)sizeof(qdv_msg_record) + (int)sizeof(qdv_bcast_receiver) + (int)sizeof(qdv_ota_msg);
}
