/* Everything the firmware objects may call outside themselves. */
#ifndef HLX_PLATFORM_H
#define HLX_PLATFORM_H

#include "hlx_types.h"
#include "hlx_os.h"
#include "hlx_mem.h"
#include "hlx_irq.h"
#include "hlx_param.h"
#include "hlx_chip.h"

#endif
