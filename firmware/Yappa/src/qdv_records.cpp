/* Storage of the SDK's records, kept apart from the account store so that
 * the codecs can link them without pulling in flash access. */
#include "qdv_records.h"

#include <stdio.h>

extern "C" {

qdv_hardware_info g_hardwareInfo;
qdv_account_info g_account_info;
qdv_misc_info g_misc_info;
char qdv_g_smart_link_ip[32];
uint16_t qdv_g_smart_link_port;

uint16_t qdv_server_list_capacity(int list)
{
    return (list == QDV_LIST_NET_TYPE2 || list == QDV_LIST_NET_TYPE1) ? 5 : (list == QDV_LIST_THIRD || list == QDV_LIST_FOURTH) ? 2 : 0;
}

void qdv_account_set_uin(uint64_t uin)
{
    g_account_info.uin = uin;
    int n = snprintf(g_account_info.uin_text, sizeof g_account_info.uin_text, "%llu", (unsigned long long)uin);
    g_account_info.uin_text_len = (uint8_t)(n > 0 ? n : 0);
}

}
