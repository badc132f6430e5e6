/* Every public header of the cloud SDK compiles as C. */
#include "qdv_basic_info.h"
#include "qdv_buffer.h"
#include "qdv_cscodec.h"
#include "qdv_log.h"
#include "qdv_login_tlv_codec.h"
#include "qdv_msg_codec.h"
#include "qdv_pb_codec.h"
#include "qdv_rand.h"
#include "qdv_records.h"
#include "qdv_simcard_dev_reg_codec.h"
#include "qdv_sso_codec.h"
#include "qdv_sys.h"
#include "qdv_tea.h"
#include "qdv_zslogin_codec.h"

int qdv_headers_compile_as_c(void) { return (int)sizeof(qdv_account_info) + (int)sizeof(zslogin_pkg_rs); }
