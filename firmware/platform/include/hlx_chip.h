/* Chip registers and shared buffer memory.
 *
 * Chip addresses are 32-bit values. On the module they are the bus addresses
 * themselves; on the host (HLX_TARGET_HOST) they index the simulated chip, so
 * the same driver source builds for both. Registers are reached only through
 * HR_READ / HR_WRITE, shared memory through hlx_chip_mem (a pointer to the
 * bytes at a chip address) and the little-endian word helpers.
 * Compiles as C and C++. */
#ifndef HLX_CHIP_H
#define HLX_CHIP_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

/* Peripheral blocks. */
#define HR_PMU_BASE_ADDR 0x40000600u
#define HR_CLK_BASE_ADDR 0x40000700u
#define HR_MEM_BASE_ADDR 0x40000800u
#define HR_MAC_BASE_ADDR 0x40001400u
#define HR_SEC_BASE_ADDR 0x40001800u

/* MAC registers. */
#define HR_MAC_CTRL (HR_MAC_BASE_ADDR + 0x00u)
#define HR_MAC_TSF_LOW (HR_MAC_BASE_ADDR + 0x40u)
#define HR_MAC_TSF_HIGH (HR_MAC_BASE_ADDR + 0x44u)
#define HR_MAC_TBTT_OFFSET (HR_MAC_BASE_ADDR + 0x6Cu)
#define HR_MAC_INT_SRC (HR_MAC_BASE_ADDR + 0x90u)
#define HR_MAC_INT_MASK (HR_MAC_BASE_ADDR + 0x94u)
#define HR_MAC_TXBD_BITMAP (HR_MAC_BASE_ADDR + 0xBCu)
#define HR_MAC_TXBD_BITMAP_STATUS (HR_MAC_BASE_ADDR + 0xC0u)

/* HR_MAC_CTRL bits. */
#define PAX_IBSS_TYPE (1u << 0)
#define PAX_AP_TYPE (1u << 1)
#define PAX_BEACON_RECV_EN (1u << 11)
#define PAX_MAC_TX_EN (1u << 19)
#define PAX_BEACON_SYNC_EN (1u << 24)

/* HR_MAC_INT_SRC / HR_MAC_INT_MASK causes (mask bit set = cause masked). */
#define MAC_INT_WATCHDOG 0x2u
#define MAC_INT_TX_WRITEBACK 0x4u

/* Security engine. */
#define HR_SEC_INT_STATUS (HR_SEC_BASE_ADDR + 0x6CCu)
#define SEC_DATA_TX_INT (1u << 0)
#define SEC_MGMT_TX_INT (1u << 1)
#define SEC_RX_INT (1u << 2)

/* Power management unit. */
#define HR_PMU_TIMER0 (HR_PMU_BASE_ADDR + 0x04u)
#define HR_PMU_INTERRUPT_SRC (HR_PMU_BASE_ADDR + 0x14u)
#define PMU_TIMER0_EN (1u << 16)
#define PMU_TIMER0_SECONDS_MASK 0xFFFFu
#define PMU_INT_TIMER0 (1u << 0) /* sleep-interval timer expired */
#define PMU_INT_SLEEP (1u << 1)  /* sleep interval ended */
#define PMU_INT_GPIO (1u << 2)   /* external wake pin */

/* Chip RAM that the MAC and the security engine share with the CPU. */
#define HLX_CHIP_RAM_START 0x20000000u
#define HLX_CHIP_RAM_END 0x20048000u

/* Boot-ROM standby routine of the chip. */
typedef void (*hlx_standby_fn)(void);

#ifdef HLX_TARGET_HOST
u32 hlx_chip_reg_read(u32 address);
void hlx_chip_reg_write(u32 address, u32 value);
/* Bytes at a chip RAM address, null outside chip RAM or for a range that
 * does not fit. */
u8 *hlx_chip_mem(u32 address, u32 length);
/* The simulated boot-ROM standby routine. */
void hlx_chip_standby_rom(void);
#define HR_READ(addr) hlx_chip_reg_read((u32)(addr))
#define HR_WRITE(addr, value) hlx_chip_reg_write((u32)(addr), (u32)(value))
#define HLX_CHIP_STANDBY_ROUTINE (&hlx_chip_standby_rom)
/* Barriers have nothing to order on the host beyond the compiler. */
#define HLX_DSB() __atomic_signal_fence(__ATOMIC_SEQ_CST)
#define HLX_ISB() __atomic_signal_fence(__ATOMIC_SEQ_CST)
#else
#define HR_READ(addr) (*(volatile u32 *)(uintptr_t)(addr))
#define HR_WRITE(addr, value) (*(volatile u32 *)(uintptr_t)(addr) = (u32)(value))
static inline u8 *hlx_chip_mem(u32 address, u32 length)
{
    (void)length;
    return (u8 *)(uintptr_t)address;
}
/* Thumb address of the boot-ROM routine. */
#define HLX_CHIP_STANDBY_ROUTINE ((hlx_standby_fn)(uintptr_t)0x499u)
#define HLX_DSB() __asm volatile("dsb" ::: "memory")
#define HLX_ISB() __asm volatile("isb" ::: "memory")
#endif

/* Read-modify-write of a register; callers outside interrupt handlers hold a
 * critical section around it. */
#define HR_SET_BITS(addr, bits) HR_WRITE((addr), HR_READ(addr) | (u32)(bits))
#define HR_CLEAR_BITS(addr, bits) HR_WRITE((addr), HR_READ(addr) & ~(u32)(bits))

/* Little-endian 32-bit word in shared memory. */
static inline u32 hlx_chip_get_le32(const u8 *p)
{
    return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
}
static inline void hlx_chip_put_le32(u8 *p, u32 v)
{
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}

HLX_EXTERN_C_END

#endif
