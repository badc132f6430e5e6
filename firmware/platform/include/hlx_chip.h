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

/* ==== Register map ========================================================
 * Every chip register the firmware objects use, by block. Offsets of the
 * MAC, security-engine, PMU and clock blocks named by the driver core are
 * the chip's; the rest are this chip layer's assignment (the simulated chip
 * and the module share this header, so both agree by construction). */

/* Peripheral blocks. */
#define HR_PMU_BASE_ADDR 0x40000600u
#define HR_CLK_BASE_ADDR 0x40000700u
#define HR_MEM_BASE_ADDR 0x40000800u
#define HR_RF_BASE_ADDR 0x40000900u
#define HR_BBP_BASE_ADDR 0x40000A00u
#define HR_MAC_BASE_ADDR 0x40001400u
#define HR_SEC_BASE_ADDR 0x40001800u

/* ---- MAC ---------------------------------------------------------------- */
#define HR_MAC_CTRL (HR_MAC_BASE_ADDR + 0x00u)
#define HR_MAC_STA_ADDR_LOW (HR_MAC_BASE_ADDR + 0x04u) /* own address bytes 0-3, byte 0 lowest */
#define HR_MAC_STA_ADDR_HI (HR_MAC_BASE_ADDR + 0x08u)  /* bytes 4-5 */
#define HR_MAC_BSSID_1_LOW (HR_MAC_BASE_ADDR + 0x0Cu)
#define HR_MAC_BSSID_1_HI (HR_MAC_BASE_ADDR + 0x10u)
#define HR_MAC_BSSID_EN (HR_MAC_BASE_ADDR + 0x14u)     /* non-zero: BSSID 1 is an own receive address */
#define HR_MAC_BCN_BSSID_LOW (HR_MAC_BASE_ADDR + 0x18u)
#define HR_MAC_BCN_BSSID_HI (HR_MAC_BASE_ADDR + 0x1Cu)
/* 64-bit address filters (LOW = bits 0-31, HI = bits 32-63), bit h of the
 * address hash (hlx_chip_addr_hash) lets the address pass. */
#define HR_MAC_TA_FLT_LOW (HR_MAC_BASE_ADDR + 0x20u)       /* transmitter, while PAX_TA_RX_EN */
#define HR_MAC_TA_FLT_HI (HR_MAC_BASE_ADDR + 0x24u)
#define HR_MAC_BROADCAST_HLT_LOW (HR_MAC_BASE_ADDR + 0x28u) /* transmitter of broadcast frames */
#define HR_MAC_BROADCAST_HLT_HI (HR_MAC_BASE_ADDR + 0x2Cu)
#define HR_MAC_MULTICAST_FLT_LOW (HR_MAC_BASE_ADDR + 0x30u) /* multicast receiver, unless PAX_MULTICAST_ALL_PASS */
#define HR_MAC_MULTICAST_FLT_HI (HR_MAC_BASE_ADDR + 0x34u)
#define HR_MAC_RX_QUE_CMD (HR_MAC_BASE_ADDR + 0x38u)   /* bit 0: MAC receive on */
#define HR_MAC_RX_TIME_CFG (HR_MAC_BASE_ADDR + 0x3Cu)  /* bit 24: receiver held (sleep) */
#define HR_MAC_TSF_LOW (HR_MAC_BASE_ADDR + 0x40u)
#define HR_MAC_TSF_HI (HR_MAC_BASE_ADDR + 0x44u)
#define HR_MAC_TSF_HIGH HR_MAC_TSF_HI
#define HR_MAC_BEACON_PERIOD (HR_MAC_BASE_ADDR + 0x48u)
#define HR_MAC_BEACON_DESC_ADDR (HR_MAC_BASE_ADDR + 0x4Cu)
#define HR_MAC_PRE_TBTT_NUM (HR_MAC_BASE_ADDR + 0x50u)
#define HR_MAC_IBSS_BCN_CW (HR_MAC_BASE_ADDR + 0x54u)
#define HR_MAC_ACK_CTS_TIMEOUT (HR_MAC_BASE_ADDR + 0x58u)
#define HR_MAC_TX_TIME_CFG (HR_MAC_BASE_ADDR + 0x5Cu)
#define HR_MAC_WATCHDOG_CFG (HR_MAC_BASE_ADDR + 0x60u)
#define HR_MAC_TIMER_CTRL_0 (HR_MAC_BASE_ADDR + 0x64u)  /* bits 8-15: slot time in us */
#define HR_MAC_RF_CTRL (HR_MAC_BASE_ADDR + 0x68u)
#define HR_MAC_TBTT_OFFSET (HR_MAC_BASE_ADDR + 0x6Cu)
#define HR_MAC_AFE_CTRL (HR_MAC_BASE_ADDR + 0x70u)
#define HR_MAC_TXOP_0 (HR_MAC_BASE_ADDR + 0x74u)
#define HR_MAC_ASIF (HR_MAC_BASE_ADDR + 0x78u)
#define HR_MAC_BE_CW (HR_MAC_BASE_ADDR + 0x7Cu)
#define HR_MAC_BK_CW (HR_MAC_BASE_ADDR + 0x80u)
#define HR_MAC_VI_CW (HR_MAC_BASE_ADDR + 0x84u)
#define HR_MAC_VO_CW (HR_MAC_BASE_ADDR + 0x88u)
#define HR_MAC_INT_SRC (HR_MAC_BASE_ADDR + 0x90u)
#define HR_MAC_INT_MASK (HR_MAC_BASE_ADDR + 0x94u)
#define HR_MAC_TXBD_BASE_ADDR (HR_MAC_BASE_ADDR + 0xB8u) /* transmit write-back area (32 x 20 bytes) */
#define HR_MAC_TXBD_BITMAP (HR_MAC_BASE_ADDR + 0xBCu)     /* bit i set: write-back slot i free for the MAC */
#define HR_MAC_TXBD_BITMAP_STATUS (HR_MAC_BASE_ADDR + 0xC0u) /* bit i set: slot i written back */
#define HR_MAC_RSP_FRM_RATE (HR_MAC_BASE_ADDR + 0x12Cu)
#define HR_MAC_RSP_FRM_PWR (HR_MAC_BASE_ADDR + 0x130u)

/* HR_MAC_CTRL bits. */
#define PAX_IBSS_TYPE (1u << 0)
#define PAX_AP_TYPE (1u << 1)
#define PAX_SYNC_MODULE_EN (1u << 2)
#define PAX_SEND_BEACON_EN (1u << 3)
#define PAX_HT40_EN (1u << 5)          /* with bits 6-7 the 40 MHz set-up of the radio layer */
#define PAX_HT40_SIDEBAND_MASK (3u << 6)
#define PAX_BEACON_RECV_EN (1u << 11)
#define PAX_MULTICAST_ALL_PASS (1u << 12)
#define PAX_LISTEN_MODE (1u << 14)
#define PAX_HT40_UPPER (1u << 16)      /* HT40 plus: primary channel below the centre */
#define PAX_BEACON_SYNC_METHOD (1u << 18)
#define PAX_MAC_TX_EN (1u << 19)
#define PAX_CRC_RECV_EN (1u << 22)
#define PAX_TA_RX_EN (1u << 23)
#define PAX_BEACON_SYNC_EN (1u << 24)
#define PAX_RD_ENABLE_MASK (3u << 27)

/* HR_MAC_RX_QUE_CMD and HR_MAC_RX_TIME_CFG bits. */
#define MAC_RX_QUE_EN (1u << 0)
#define MAC_RX_TIME_HOLD (1u << 24)

/* HR_MAC_INT_SRC / HR_MAC_INT_MASK causes (mask bit set = cause masked). */
#define MAC_INT_WATCHDOG 0x2u
#define MAC_INT_TX_WRITEBACK 0x4u

/* ---- Security engine ------------------------------------------------------
 * Key storage (bytes; cleared as 432 words from the block start):
 * - MAC address table: 32 slots; byte k (0-5) of slot i at
 *   HR_SEC_MAC_TABLE_ADDR + k * 16 + i for slots 0-15, and at
 *   + 0x60 + k * 16 + (i - 16) for slots 16-31.
 * - Pairwise key table: 32 entries of 32 bytes, one per MAC slot; the 16-byte
 *   temporal key in reversed byte order (entry byte j = key byte 15 - j).
 * - Group key table: WEP keys as entry = key index (0-7), 16 bytes each,
 *   unchanged; TKIP/CCMP group keys as entries 0-3 of 32 bytes, the first 16
 *   bytes reversed.
 * - Key-info words: one per MAC slot. Each 16-bit half serves one key:
 *   bits 0-5 the key location (0-31 pairwise entry, 32 + n group entry n for
 *   TKIP/CCMP, 32 + n the WEP pair n: keys 2n and 2n+1), bit 7 / bit 8 WEP
 *   even / odd key present, bit 8 TKIP/CCMP key valid, bits 9-10 cipher
 *   (SEC_KEYINFO_TKIP / _CCMP; 0 WEP), bit 11 WEP key longer than 5 bytes.
 *   TKIP/CCMP: low half key index 0, high half key index 1. WEP: low half
 *   keys 0-1 (4-5), high half keys 2-3 (6-7). */
#define HR_SEC_MAC_TABLE_ADDR (HR_SEC_BASE_ADDR + 0x000u)
#define HR_SEC_UNI_KEY_TBL_ADDR (HR_SEC_BASE_ADDR + 0x100u)
#define HR_SEC_MUL_KEY_TBL_ADDR (HR_SEC_BASE_ADDR + 0x500u)
#define HR_SEC_KEY_CTRL_BASE_ADDR (HR_SEC_BASE_ADDR + 0x640u)
#define HR_SEC_CTRL_0 (HR_SEC_BASE_ADDR + 0x6C0u)
#define HR_SEC_INT_MASK (HR_SEC_BASE_ADDR + 0x6C4u)    /* bit set = cause masked */
#define HR_SEC_INT_STATUS (HR_SEC_BASE_ADDR + 0x6CCu)
#define HR_SEC_DTX_BASE_ADDR (HR_SEC_BASE_ADDR + 0x6D0u) /* data transmit descriptor ring */
#define HR_SEC_MTX_BASE_ADDR (HR_SEC_BASE_ADDR + 0x6D4u) /* management transmit descriptor ring */
#define HR_SEC_RX_BASE_ADDR (HR_SEC_BASE_ADDR + 0x6D8u)  /* receive descriptor ring */
#define HR_SEC_DTX_LINK_EN (HR_SEC_BASE_ADDR + 0x6DCu)   /* 1: follow next_*_desc_addr links */
#define HR_SEC_MTX_LINK_EN (HR_SEC_BASE_ADDR + 0x6E0u)
#define HR_SEC_RX_LINK_EN (HR_SEC_BASE_ADDR + 0x6E4u)
#define HR_SEC_DTX_EN (HR_SEC_BASE_ADDR + 0x6E8u)        /* write 1: walk the data ring */
#define HR_SEC_MTX_EN (HR_SEC_BASE_ADDR + 0x6ECu)        /* write 1: walk the management ring */
#define HR_SEC_RX_EN (HR_SEC_BASE_ADDR + 0x6F0u)         /* 1: fill armed receive descriptors */

#define HR_SEC_KEY_STORAGE_WORDS 432u
#define SEC_MAC_TABLE_SLOTS 32u
#define SEC_UNI_KEY_ENTRY_SIZE 32u
#define SEC_WEP_KEY_ENTRY_SIZE 16u
#define SEC_GROUP_KEY_ENTRY_SIZE 32u
#define SEC_GROUP_KEY_ENTRIES 4u
#define SEC_KEY_LOCATION_GROUP 32u

/* Key-info half-word fields (shift by 16 for the high half). */
#define SEC_KEYINFO_LOCATION_MASK 0x3Fu
#define SEC_KEYINFO_WEP_EVEN (1u << 7)
#define SEC_KEYINFO_VALID (1u << 8)
#define SEC_KEYINFO_WEP_ODD (1u << 8)
#define SEC_KEYINFO_TKIP (1u << 9)
#define SEC_KEYINFO_CCMP (1u << 10)
#define SEC_KEYINFO_CIPHER_MASK (3u << 9)
#define SEC_KEYINFO_WEP_LONG (1u << 11)

/* HR_SEC_CTRL_0 fields. */
#define SEC_CTRL_GROUP_VALID_MASK 0xFu   /* bit n: group key index n valid */
#define SEC_CTRL_WEP_128 (1u << 4)
#define SEC_CTRL_ENC_TYPE_SHIFT 5
#define SEC_CTRL_ENC_TYPE_MASK (3u << 5) /* 0 WEP, 1 TKIP, 2 CCMP */
#define SEC_CTRL_IBSS_KEY_TYPE (1u << 7)
#define SEC_CTRL_MODE_MASK (3u << 30)
#define SEC_CTRL_MODE_NO_ENC (3u << 30)  /* listen mode: nothing is decrypted */

/* HR_SEC_INT_STATUS / HR_SEC_INT_MASK causes (write 1 to clear). */
#define SEC_DATA_TX_INT (1u << 0)
#define SEC_MGMT_TX_INT (1u << 1)
#define SEC_RX_INT (1u << 2)

/* Security-engine transmit descriptor words (hlx_wl_sec_txbd, 24 bytes):
 * valid_ctrl, mac_txbd_addr, mac_body_addr, ctrl0, ctrl1, next_tx_desc_addr. */
#define SEC_TXBD_VALID 0x80000000u
#define SEC_TXBD_CTRL0_BODY_LEN_MASK 0xFFFu
#define SEC_TXBD_CTRL0_HDR_LEN_SHIFT 12
#define SEC_TXBD_CTRL0_HDR_LEN_MASK (0x3Fu << 12)
#define SEC_TXBD_CTRL0_SEC_HDR_SHIFT 18
#define SEC_TXBD_CTRL0_SEC_HDR_MASK (0x3Fu << 18)
#define SEC_TXBD_CTRL0_QOS (1u << 24)
#define SEC_TXBD_CTRL1_SEC_NEED (1u << 0)
#define SEC_TXBD_CTRL1_ENC_SHIFT 1
#define SEC_TXBD_CTRL1_ENC_MASK (3u << 1) /* 0 WEP, 1 TKIP, 2 CCMP */
#define SEC_TXBD_CTRL1_SLOT_SHIFT 4
#define SEC_TXBD_CTRL1_SLOT_MASK (0x3Fu << 4) /* key location as in the key-info word */
#define SEC_TXBD_CTRL1_WEP_ODD (1u << 10)
#define SEC_TXBD_CTRL1_WEP_128 (1u << 12)

/* Security-engine receive descriptor words (hlx_wl_sec_rxbd, 12 bytes):
 * valid_ctrl (bit 31 set: armed, owned by the engine; cleared when filled),
 * rxbuf_addr (bits 30-31 buffers the frame occupies, 0-29 buffer address),
 * next_rx_desc_addr. */
#define SEC_RXBD_VALID 0x80000000u
#define SEC_RXBD_COUNT_SHIFT 30
#define SEC_RXBD_ADDR_MASK 0x3FFFFFFFu

/* MAC receive status (hlx_wl_mac_rxbd, the 24 bytes in front of a received
 * frame in its buffer), words sts0-sts5. */
#define RX_STS_0_LOW_MASK 0xFu           /* bits 0-3: frame class (9: RF-test frame) */
#define RX_STS_0_FLAGS_SHIFT 4           /* bits 4-5 */
#define RX_STS_0_RATE_SHIFT 6            /* bits 6-13: rate code */
#define RX_STS_0_SNR_SHIFT 14            /* bits 14-19 */
#define RX_STS_0_CHAN_OFFSET_SHIFT 20    /* bits 20-21 */
#define RX_STS_0_RSSI_SHIFT 24           /* bits 24-31: raw; dBm = (sts0 >> 25) - 110 */
#define RX_STS_1_DATA_LEN 0xFFFu         /* frame bytes in the buffers, FCS not included */
#define RX_STS_4_FCS_ERR (1u << 0)
#define RX_STS_4_DECRYPT_ERR (1u << 8)
#define RX_STS_4_MIC_ERR (1u << 9)
#define RX_STS_4_ENC_TYPE_SHIFT 14       /* bits 14-16: 0 WEP, 1 TKIP, 2 CCMP, 3 WAPI, 4 BIP */
#define RX_STS_4_ENC_TYPE_MASK (7u << 14)
#define RX_STS_4_LISTEN_FLAG (1u << 29)
#define RX_STS_5_AGGREGATED (1u << 4)
#define RX_STS_5_SEQ_SHIFT 16            /* bits 16-31: sequence control of the frame */
#define HLX_RX_STATUS_LEN 24u

/* ---- Power management unit ------------------------------------------------ */
#define HR_PMU_TIMER0 (HR_PMU_BASE_ADDR + 0x04u)
#define HR_PMU_INTERRUPT_SRC (HR_PMU_BASE_ADDR + 0x14u)
#define HR_PMU_WLAN_STTS (HR_PMU_BASE_ADDR + 0x18u)
#define PMU_TIMER0_EN (1u << 16)
#define PMU_TIMER0_SECONDS_MASK 0xFFFFu
#define PMU_INT_TIMER0 (1u << 0) /* sleep-interval timer expired */
#define PMU_INT_SLEEP (1u << 1)  /* sleep interval ended */
#define PMU_INT_GPIO (1u << 2)   /* external wake pin */
#define PMU_WLAN_SLEEP_ACK (1u << 0) /* the PMU agrees to put the WLAN blocks to sleep */

/* ---- Clocks and resets ------------------------------------------------------ */
#define HR_CLK_RST_CTL (HR_CLK_BASE_ADDR + 0x00u)
#define HR_CLK_SOFT_CLK_MASK (HR_CLK_BASE_ADDR + 0x04u)
#define HR_CLK_BBP_CLT_CTRL (HR_CLK_BASE_ADDR + 0x08u)
#define CLK_RST_RADIO_BLOCKS 0x27u

/* ---- Buffer memory ------------------------------------------------------------ */
#define HR_MEM_TXBUF_BASE_ADDR (HR_MEM_BASE_ADDR + 0x00u)
#define HR_MEM_RXBUF_BASE_ADDR (HR_MEM_BASE_ADDR + 0x04u)
#define HR_MEM_BUF_NUM_CFG (HR_MEM_BASE_ADDR + 0x08u)  /* rx count | tx count << 8 */
#define HR_MEM_BUF_SIZE_CFG (HR_MEM_BASE_ADDR + 0x0Cu) /* size | size << 16 */
#define HR_MEM_BUF_EN (HR_MEM_BASE_ADDR + 0x10u)
#define HR_MEM_AGGR_CFG (HR_MEM_BASE_ADDR + 0x14u)

/* ---- RF SPI port to the radio ------------------------------------------------
 * A transfer: the word in HR_RF_NEW_SPI_TX_DATA (bits 31-27 register, bit 26
 * read flag, bits 25-10 the value of a write), then 1 to HR_RF_NEW_SPI_RF_CFG;
 * the port is busy (RF_SPI_BUSY in HR_RF_NEW_SPI_CLK_CFG) until the transfer
 * ends; a read's value is in bits 16-31 of HR_RF_NEW_SPI_RX_DATA. */
#define HR_RF_NEW_SPI_CLK_CFG (HR_RF_BASE_ADDR + 0x00u)
#define HR_RF_NEW_SPI_TX_DATA (HR_RF_BASE_ADDR + 0x04u)
#define HR_RF_NEW_SPI_RF_CFG (HR_RF_BASE_ADDR + 0x08u)
#define HR_RF_NEW_SPI_RX_DATA (HR_RF_BASE_ADDR + 0x0Cu)
#define RF_SPI_CLK_CFG_VALUE 0x10027u
#define RF_SPI_BUSY (1u << 18)
#define RF_SPI_START 1u
#define RF_SPI_READ_FLAG 0x4000000u
#define RF_SPI_WORD_SHIFT 10

/* ---- Baseband and analog front end ---------------------------------------- */
#define HR_BBP_RX_CFG0 (HR_BBP_BASE_ADDR + 0x04u)       /* receiver set-up (listen mode value) */
#define HR_BBP_RX_CFG1 (HR_BBP_BASE_ADDR + 0x08u)
#define HR_BBP_ANALOG_CTRL (HR_BBP_BASE_ADDR + 0x1Cu)   /* bits 27-28: ADC/DAC path */
#define HR_BBP_AFE_CFG (HR_BBP_BASE_ADDR + 0x30u)
#define HR_BBP_DC_CAL_CTRL (HR_BBP_BASE_ADDR + 0x4Cu)   /* bit 24: start the receiver DC calibration */
#define HR_BBP_IQ_ADJ_CTRL (HR_BBP_BASE_ADDR + 0x50u)   /* bits 11-19: transmit IQ gain */
#define HR_BBP_TX_PHASE (HR_BBP_BASE_ADDR + 0x54u)      /* transmit IQ phase */
#define HR_BBP_CAL_TEST (HR_BBP_BASE_ADDR + 0x58u)
#define HR_BBP_AGC_CFG (HR_BBP_BASE_ADDR + 0x60u)
#define HR_BBP_DC_CAL_STATUS (HR_BBP_BASE_ADDR + 0x84u) /* bit 20: calibration done */
#define BBP_DC_CAL_START (1u << 24)
#define BBP_DC_CAL_DONE (1u << 20)
#define BBP_IQ_GAIN_MASK 0xFF800u
#define BBP_CAL_CAPTURE_DONE (1u << 25)              /* HR_BBP_CAL_TEST: the ADC capture finished */
#define HLX_CHIP_TONE_MEM 0x40014000u                    /* test-tone samples, one word each */
#define HLX_CHIP_TONE_WORDS 64u
#define HLX_CHIP_CAPTURE_MEM 0x40015000u                 /* ADC capture: I bits 0-9, Q bits 10-19 */
#define HLX_CHIP_CAPTURE_WORDS 1024u

/* Address hash of the 64-bit MAC address filters: the address as two 24-bit
 * little-endian halves, each split into four 6-bit groups, all eight XORed. */
static inline u32 hlx_chip_addr_hash(const u8 *addr)
{
    u32 lo = (u32)addr[0] | ((u32)addr[1] << 8) | ((u32)addr[2] << 16);
    u32 hi = (u32)addr[3] | ((u32)addr[4] << 8) | ((u32)addr[5] << 16);
    u32 h = 0;
    for (int s = 0; s < 24; s += 6) {
        h ^= (lo >> s) & 0x3Fu;
        h ^= (hi >> s) & 0x3Fu;
    }
    return h;
}

/* Baseband set-up of the chip, run during hardware initialisation. */
void hlx_wl_bbp_init(void);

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
/* Byte access to byte-addressed register space (the key tables). */
u8 hlx_chip_reg_read8(u32 address);
void hlx_chip_reg_write8(u32 address, u8 value);
/* The simulated boot-ROM standby routine. */
void hlx_chip_standby_rom(void);
#define HR_READ(addr) hlx_chip_reg_read((u32)(addr))
#define HR_WRITE(addr, value) hlx_chip_reg_write((u32)(addr), (u32)(value))
#define HR_READ8(addr) hlx_chip_reg_read8((u32)(addr))
#define HR_WRITE8(addr, value) hlx_chip_reg_write8((u32)(addr), (u8)(value))
#define HLX_CHIP_STANDBY_ROUTINE (&hlx_chip_standby_rom)
/* Barriers have nothing to order on the host beyond the compiler. */
#define HLX_DSB() __atomic_signal_fence(__ATOMIC_SEQ_CST)
#define HLX_ISB() __atomic_signal_fence(__ATOMIC_SEQ_CST)
#else
#define HR_READ(addr) (*(volatile u32 *)(uintptr_t)(addr))
#define HR_WRITE(addr, value) (*(volatile u32 *)(uintptr_t)(addr) = (u32)(value))
#define HR_READ8(addr) (*(volatile u8 *)(uintptr_t)(addr))
#define HR_WRITE8(addr, value) (*(volatile u8 *)(uintptr_t)(addr) = (u8)(value))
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
