/* The rovo service's own device SDK (outside this system): onboarding, push
 * notifications and object buckets, as the rovo adapter calls them.
 * Compiles as C and C++. */
#ifndef ROVO_SDK_H
#define ROVO_SDK_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

typedef void (*rovo_push_fn)(const char *message);

/* 0 on success. */
int rovo_init(const char *t1, const char *t2, const char *t3);
int rovoDev_getToken(const char *identity, const char *password);
int rovoDev_register(const char *identity, const char *thing_type, const char *password);
/* Negative on failure; writes the new object's id (up to 39 characters and a
 * zero) into object_id. */
int rovoObj_create(int scope, const char *bucket, const char *body, const char *tag, char *object_id);
/* Negative on failure; at most capacity bytes of the body into buffer. */
int rovoObj_retrieve(int scope, const char *bucket, const char *object_id, char *buffer, int capacity);
int rovoPush_subscribeBucket(int scope, const char *bucket);
int RovoPush_init(int a, int b, rovo_push_fn callback);

HLX_EXTERN_C_END

#endif
