/* The subset of the real-time kernel's native calls that the cloud clients
 * use directly, with their customary meaning. This kernel face counts
 * configTICK_RATE_HZ = 100 ticks per second (10 ms); the driver's hlx_os face
 * counts 500. Both run on one clock.
 *
 * Priorities here follow the native convention: a LARGER number is more
 * urgent (0..configMAX_PRIORITIES-1). Every native priority is less urgent
 * than any hlx_os task priority.
 * Compiles as C and C++. */
#ifndef HLX_RTOS_H
#define HLX_RTOS_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

typedef long BaseType_t;
typedef unsigned long UBaseType_t;
typedef u32 TickType_t;
typedef void *TaskHandle_t;
typedef void *QueueHandle_t;
typedef QueueHandle_t SemaphoreHandle_t;
typedef void (*TaskFunction_t)(void *);
typedef u32 StackType_t;

#define configTICK_RATE_HZ 100u
#define configMAX_PRIORITIES 32u
#define portTICK_PERIOD_MS (1000u / configTICK_RATE_HZ)
#define portMAX_DELAY ((TickType_t)0xFFFFFFFFu)

#define pdFALSE ((BaseType_t)0)
#define pdTRUE ((BaseType_t)1)
#define pdPASS pdTRUE
#define pdFAIL pdFALSE
#define errQUEUE_EMPTY ((BaseType_t)0)
#define errQUEUE_FULL ((BaseType_t)0)
#define errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY ((BaseType_t)-1)

#define queueSEND_TO_BACK ((BaseType_t)0)
#define queueSEND_TO_FRONT ((BaseType_t)1)
#define queueQUEUE_TYPE_BASE ((u8)0)
#define queueQUEUE_TYPE_MUTEX ((u8)1)
#define queueQUEUE_TYPE_COUNTING_SEMAPHORE ((u8)2)

/* usStackDepth is in words; the host ignores puxStackBuffer and xRegions.
 * Returns pdPASS or errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY. */
BaseType_t xTaskGenericCreate(TaskFunction_t pxTaskCode, const char *pcName, u16 usStackDepth,
                              void *pvParameters, UBaseType_t uxPriority,
                              TaskHandle_t *pxCreatedTask, StackType_t *puxStackBuffer,
                              const void *xRegions);
/* Deletes a task; null deletes the calling task (and does not return). */
void vTaskDelete(TaskHandle_t xTaskToDelete);
void vTaskDelay(TickType_t xTicksToDelay);
TickType_t xTaskGetTickCount(void);
TickType_t xTaskGetTickCountFromISR(void);

/* Queue of uxQueueLength items of uxItemSize bytes (0 for semaphores). */
QueueHandle_t xQueueGenericCreate(UBaseType_t uxQueueLength, UBaseType_t uxItemSize, u8 ucQueueType);
QueueHandle_t xQueueCreateCountingSemaphore(UBaseType_t uxMaxCount, UBaseType_t uxInitialCount);
/* A mutex: taken by one task at a time, released only by its holder, which
 * inherits the priority of a more urgent waiter while it holds it. */
QueueHandle_t xQueueCreateMutex(u8 ucQueueType);
BaseType_t xQueueGenericSend(QueueHandle_t xQueue, const void *pvItemToQueue, TickType_t xTicksToWait,
                             BaseType_t xCopyPosition);
/* From an interrupt handler: never blocks; *pxHigherPriorityTaskWoken (when
 * not null) is set to pdTRUE when a more urgent task than the interrupted one
 * became ready. */
BaseType_t xQueueGenericSendFromISR(QueueHandle_t xQueue, const void *pvItemToQueue,
                                    BaseType_t *pxHigherPriorityTaskWoken, BaseType_t xCopyPosition);
BaseType_t xQueueGenericReceive(QueueHandle_t xQueue, void *pvBuffer, TickType_t xTicksToWait,
                                BaseType_t xJustPeek);
UBaseType_t uxQueueMessagesWaiting(QueueHandle_t xQueue);
void vQueueDelete(QueueHandle_t xQueue);

/* Requests a task switch at the end of an interrupt handler. The kernel
 * re-schedules after every handler anyway, so this only marks intent. */
void vPortYieldFromISR(void);
#define portYIELD_FROM_ISR(x) do { if (x) vPortYieldFromISR(); } while (0)
#define portEND_SWITCHING_ISR(x) portYIELD_FROM_ISR(x)

#define xSemaphoreCreateMutex() xQueueCreateMutex(queueQUEUE_TYPE_MUTEX)
#define xSemaphoreCreateCounting(max, initial) xQueueCreateCountingSemaphore((max), (initial))
#define xSemaphoreTake(s, ticks) xQueueGenericReceive((QueueHandle_t)(s), NULL, (ticks), pdFALSE)
#define xSemaphoreGive(s) xQueueGenericSend((QueueHandle_t)(s), NULL, 0, queueSEND_TO_BACK)
#define xSemaphoreGiveFromISR(s, woken) \
    xQueueGenericSendFromISR((QueueHandle_t)(s), NULL, (woken), queueSEND_TO_BACK)
#define vSemaphoreDelete(s) vQueueDelete((QueueHandle_t)(s))
#define xQueueCreate(len, size) xQueueGenericCreate((len), (size), queueQUEUE_TYPE_BASE)
#define xQueueSend(q, item, ticks) xQueueGenericSend((q), (item), (ticks), queueSEND_TO_BACK)
#define xQueueReceive(q, buf, ticks) xQueueGenericReceive((q), (buf), (ticks), pdFALSE)

HLX_EXTERN_C_END

#endif
