/* Intrusive doubly linked lists: the one list of the firmware objects and the
 * platform services that share records with them (queues of buffers, the
 * station and key lists, the BSS list).
 *
 * A list is a struct list_head used as the head; an entry embeds a
 * struct list_head and is found back from its link with list_entry. An empty
 * list and an unlinked entry point at themselves. The operations do no
 * locking: lists shared between tasks and interrupt handlers change inside a
 * critical section (hlx_os_set_critical).
 *
 * Compiles as C and C++. */
#ifndef HLX_LIST_H
#define HLX_LIST_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

struct list_head {
    struct list_head *next, *prev;
};

/* The record of type `type` whose member `member` is at `ptr`. */
#define hlx_container_of(ptr, type, member) ((type *)(void *)((u8 *)(ptr) - offsetof(type, member)))
/* The entry of type `type` whose link `member` is `ptr`. */
#define list_entry(ptr, type, member) hlx_container_of(ptr, type, member)

/* Walks every link of the list; the current link must stay on the list. */
#define list_for_each(pos, head) for ((pos) = (head)->next; (pos) != (head); (pos) = (pos)->next)

static inline void list_init(struct list_head *head)
{
    head->next = head;
    head->prev = head;
}

/* A list head never initialised (zeroed memory) counts as empty. */
static inline bool list_empty(const struct list_head *head)
{
    return head->next == head || head->next == NULL;
}

/* Whether an entry sits on a list: not unlinked and not never linked. */
static inline bool list_linked(const struct list_head *entry)
{
    return entry->next != NULL && entry->next != entry;
}

static inline void list_insert_between(struct list_head *entry, struct list_head *prev, struct list_head *next)
{
    entry->prev = prev;
    entry->next = next;
    prev->next = entry;
    next->prev = entry;
}

/* Adds entry right after head (the front of the list). */
static inline void list_add(struct list_head *entry, struct list_head *head)
{
    list_insert_between(entry, head, head->next);
}

/* Adds entry right before head (the back of the list). */
static inline void list_add_tail(struct list_head *entry, struct list_head *head)
{
    list_insert_between(entry, head->prev, head);
}

/* Takes entry off its list and leaves it pointing at itself, so a second
 * list_del is harmless. */
static inline void list_del(struct list_head *entry)
{
    entry->prev->next = entry->next;
    entry->next->prev = entry->prev;
    list_init(entry);
}

/* Number of entries; a never initialised head counts none. */
static inline u32 list_count(const struct list_head *head)
{
    u32 n = 0;
    if (head->next == NULL) {
        return 0;
    }
    for (const struct list_head *pos = head->next; pos != head; pos = pos->next) {
        ++n;
    }
    return n;
}

HLX_EXTERN_C_END

#endif
