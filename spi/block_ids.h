// Id words of the services vector's own blocks (type 6) and of the
// operating-system service blocks (type 8).
#pragma once

#include "spi/fmtid.h"

constexpr FMTID MDS_SPI_DSC_FMTID = 0x06010280;
constexpr FMTID SPI_HOB_LIST_FMTID = 0x06100018;
constexpr FMTID SPI_HOB_HEAD_FMTID = 0x06110040;
constexpr FMTID SPI_HOB_AREA_FMTID = 0x06120020;
constexpr FMTID SPI_HOB_FAQE_FMTID = 0x06130020;
constexpr FMTID SPI_DIAG_DSC_FMTID = 0x060A0114;
constexpr FMTID SPI_ICU_CSD_FMTID = 0x065101D4;
constexpr FMTID SPI_ICU_CVD_FMTID = 0x06520030;
constexpr FMTID MDS_SPI_ICSR_FMTID = 0x065B0144;
constexpr FMTID MDS_SPI_ICVT_FMTID = 0x065C0010;
constexpr FMTID MDS_SPI_ICPC_FMTID = 0x065D0894;
constexpr FMTID EOS_DSC_FMTID = 0x08010028;
constexpr FMTID EOS_CLOCK_FMTID = 0x08020020;

// The marker bytes that follow the id word of the vector and of EOS_DSC.
constexpr uint8_t SPI_BOMARK_LITTLE = 0x1F;  // written by this system
constexpr uint8_t SPI_BOMARK_BIG = 0xF1;
constexpr uint8_t SPI_PTRBITS = 8 * sizeof(void*);  // the real pointer width
constexpr uint8_t SPI_FMTVER = 1;
