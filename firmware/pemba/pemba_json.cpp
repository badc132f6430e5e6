// Service messages: URL decoding, the JSON texts the device sends (members
// in their fixed order, no blanks) and the requests it receives.
#include <string.h>

#include "cJSON.h"
#include "hlx_mem.h"
#include "pemba_cloud.h"

namespace {

// Hex digit value. For c >= 'A' the 0x20 bit is cleared to fold lowercase into uppercase before
// subtracting 0x37: 'a' (0x61) becomes 0x41, giving 10. For digits, '7' - 0x30 gives 7.
u8 nibble(char c) { return u8(c >= 'A' ? (c & ~0x20) - 0x37 : c - 0x30); }

const char *text_or_empty(const pemba_text &t) { return t.text != nullptr ? t.text : ""; }

// Absent binding texts are sent as empty strings.
cJSON *device_object() {
    cJSON *d = cJSON_CreateObject();
    if (d == nullptr) return nullptr;
    cJSON_AddStringToObject(d, "feed_id", text_or_empty(pemba_param.feed_id));
    cJSON_AddStringToObject(d, "access_key", text_or_empty(pemba_param.access_key));
    return d;
}

// Builds one {"stream_id":name,"datapoints":[{key:value}]} object per pair, with null names or
// values sent as "". Any allocation failure deletes the whole array and returns null.
cJSON *streams(const pemba_data *record, const char *key) {
    cJSON *array = cJSON_CreateArray();
    for (s32 i = 0; array != nullptr && i < record->count; ++i) {
        cJSON *s = cJSON_CreateObject();
        cJSON *points = cJSON_CreateArray();
        cJSON *point = cJSON_CreateObject();
        if (s == nullptr || points == nullptr || point == nullptr) {
            cJSON_Delete(s);
            cJSON_Delete(points);
            cJSON_Delete(point);
            cJSON_Delete(array);
            return nullptr;
        }
        cJSON_AddStringToObject(s, "stream_id", record->names[i] ? record->names[i] : "");
        cJSON_AddStringToObject(point, key, record->values[i] ? record->values[i] : "");
        cJSON_AddItemToArray(points, point);
        cJSON_AddItemToObject(s, "datapoints", points);
        cJSON_AddItemToArray(array, s);
    }
    return array;
}

// Moves the record's attribute into the message.
void move_attribute(cJSON *o, pemba_data *record) {
    if (record->attribute == nullptr) return;
    cJSON_AddItemToObject(o, "attribute", record->attribute);
    record->attribute = nullptr;
}

// Deletes the tree in every case. Returns null when o is null or printing fails; the caller frees
// the text with cJSON_free.
char *print_and_delete(cJSON *o) {
    char *text = o != nullptr ? cJSON_PrintUnformatted(o) : nullptr;
    cJSON_Delete(o);
    return text;
}

// The application may turn op into the matching response op and fill result, message, names and
// values. Callers check op afterwards.
void call_application(pemba_data *record) {
    if (all_cloud_callback != nullptr) all_cloud_callback(record);
}

// Frees only the names and values arrays, not the strings in them. Control requests point those
// strings into the parsed message, and snapshot_request frees the application's strings first.
void free_record(pemba_data *record) {
    cJSON_Delete(record->attribute);
    mem_free_debug(record->names);
    mem_free_debug(record->values);
    mem_free_debug(record);
}

pemba_data *new_record(u8 op) {
    pemba_data *r = static_cast<pemba_data *>(mem_alloc_debug(sizeof(pemba_data)));
    if (r != nullptr) {
        memset(r, 0, sizeof *r);
        r->op = op;
    }
    return r;
}

void attach_attribute(pemba_data *record, const cJSON *message) {
    const cJSON *attribute = cJSON_GetObjectItemCaseSensitive(message, "attribute");
    if (attribute != nullptr) record->attribute = cJSON_Duplicate(attribute, 1);
}

// Names and values point into the message's own strings, so the record must not outlive the
// message; pemba_service_message deletes the message only after this returns. The application is
// called only when at least one pair was collected.
void control_request(const cJSON *message) {
    pemba_data *record = new_record(PEMBA_OP_CONTROL_REQ);
    if (record == nullptr) return;
    record->names = static_cast<char **>(mem_alloc_debug(PEMBA_CONTROL_MAX * sizeof(char *)));
    record->values = static_cast<char **>(mem_alloc_debug(PEMBA_CONTROL_MAX * sizeof(char *)));
    const cJSON *control = cJSON_GetObjectItemCaseSensitive(message, "control");
    if (record->names != nullptr && record->values != nullptr && cJSON_IsArray(control)) {
        int walked = 0;
        // walked counts elements, including skipped ones without string stream_id and
        // current_value, so count never exceeds the PEMBA_CONTROL_MAX entries allocated.
        for (const cJSON *e = control->child; e != nullptr && walked < PEMBA_CONTROL_MAX; e = e->next, ++walked) {
            const cJSON *id = cJSON_GetObjectItemCaseSensitive(e, "stream_id");
            const cJSON *value = cJSON_GetObjectItemCaseSensitive(e, "current_value");
            if (!cJSON_IsString(id) || !cJSON_IsString(value)) continue;
            record->names[record->count] = id->valuestring;
            record->values[record->count] = value->valuestring;
            record->count++;
        }
    }
    if (record->count > 0) {
        attach_attribute(record, message);
        call_application(record);
        if (record->op == PEMBA_OP_CONTROL_RESP) {
            // The text is built synchronously and takes the attribute, so the record may be freed
            // right after.
            hlx_cloud_upload_data(record);
            mem_free_debug(record->message);
            record->message = nullptr;
        }
    }
    free_record(record);
}

void result_message(const cJSON *message) {
    const cJSON *result = cJSON_GetObjectItemCaseSensitive(message, "result");
    if (!cJSON_IsNumber(result)) return;
    pemba_data *record = new_record(PEMBA_OP_RESULT);
    if (record == nullptr) return;
    record->result = result->valueint;
    call_application(record);
    free_record(record);
}

// Requires an "attribute" member. Its copy goes into the record, and if the application answers
// with SNAPSHOT_RESP, the upload moves it into the code 104 message.
void snapshot_request(const cJSON *message) {
    if (cJSON_GetObjectItemCaseSensitive(message, "attribute") == nullptr) return;
    pemba_data *record = new_record(PEMBA_OP_SNAPSHOT_REQ);
    if (record == nullptr) return;
    attach_attribute(record, message);
    call_application(record);
    if (record->op == PEMBA_OP_SNAPSHOT_RESP) hlx_cloud_upload_data(record);
    // The application allocated the answer's names and values.
    for (s32 i = 0; i < record->count; ++i) {
        if (record->names) mem_free_debug(record->names[i]);
        if (record->values) mem_free_debug(record->values[i]);
    }
    free_record(record);
}

}  // namespace

extern "C" {

// Decoding in place works because the output never advances faster than the input: "%41" becomes
// 'A' and "+" a space. With skip_header, the text before the first pair of '\n' two characters
// apart is dropped; without such a pair the result is empty.
void httpdecode(char *text, int skip_header) {
    if (text == nullptr) return;
    const char *in = text;
    if (skip_header) {
        const char *p = text;
        while (*p != '\0' && !(p[0] == '\n' && p[1] != '\0' && p[2] == '\n')) ++p;
        in = *p != '\0' ? p + 2 : p;
    }
    char *out = text;
    while (*in != '\0') {
        if (in[0] == '%' && in[1] != '\0' && in[2] != '\0') {
            *out++ = char(nibble(in[1]) << 4 | nibble(in[2]));
            in += 3;
        } else {
            // A '%' without two characters after it is copied as it is.
            *out++ = *in == '+' ? ' ' : *in;
            ++in;
        }
    }
    *out = '\0';
}

// Produces {"code":101,"device":{"feed_id":...,"access_key":...}}.
char *pemba_build_heartbeat(void) {
    cJSON *o = cJSON_CreateObject();
    if (o == nullptr) return nullptr;
    cJSON_AddNumberToObject(o, "code", 101);
    cJSON_AddItemToObject(o, "device", device_object());
    return print_and_delete(o);
}

// Code 103 for an upload, 102 for a control response, and 104 for anything else (the snapshot
// response). Members appear in the order of these calls.
char *pemba_build_upload(pemba_data *record) {
    cJSON *o = cJSON_CreateObject();
    if (o == nullptr) return nullptr;
    if (record->op == PEMBA_OP_UPLOAD) {
        cJSON_AddNumberToObject(o, "code", 103);
        cJSON_AddItemToObject(o, "device", device_object());
        cJSON_AddItemToObject(o, "streams", streams(record, "value"));
    } else if (record->op == PEMBA_OP_CONTROL_RESP) {
        cJSON_AddNumberToObject(o, "code", 102);
        cJSON_AddItemToObject(o, "device", device_object());
        cJSON_AddNumberToObject(o, "result", record->result);
        if (record->message != nullptr) cJSON_AddStringToObject(o, "control_resp", record->message);
        move_attribute(o, record);
    } else {
        cJSON_AddNumberToObject(o, "code", 104);
        cJSON_AddNumberToObject(o, "result", record->result);
        cJSON_AddItemToObject(o, "device", device_object());
        move_attribute(o, record);
        cJSON_AddItemToObject(o, "streams", streams(record, "current_value"));
    }
    return print_and_delete(o);
}

// The text is decoded in place and so is modified. Only codes 1002, 1003 and 1004 are handled;
// other codes and unparsable text are ignored.
void pemba_service_message(char *text) {
    httpdecode(text, 0);
    cJSON *message = cJSON_Parse(text);
    if (message == nullptr) return;
    const cJSON *code = cJSON_GetObjectItemCaseSensitive(message, "code");
    if (cJSON_IsNumber(code)) {
        switch (code->valueint) {
        case 1002: control_request(message); break;
        case 1003: result_message(message); break;
        case 1004: snapshot_request(message); break;
        default: break;
        }
    }
    cJSON_Delete(message);
}

}  // extern "C"
