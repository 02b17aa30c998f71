// SPI_REQUESTER_ID: the word by which a library names itself to MDS_Spi_Bind.
//
// category << 24 | data-store type << 16 | requester kind << 8; the low byte
// is ignored. Category and type select the binder's data-source registry
// entry and must be below 16; kinds run from 1 to 7.
#pragma once

#include <cstdint>

typedef uint32_t SPI_REQUESTER_ID;

enum SpiRequesterKind : uint8_t {
  SPI_REQKIND_INSTANCE = 1,     // a managed-store instance
  SPI_REQKIND_STORE_BRIDGE = 2, // the store's Java bridge
  SPI_REQKIND_DRIVER = 4,       // a driver
  SPI_REQKIND_DRIVER_BRIDGE = 5 // a driver's Java bridge
};

namespace spi {

constexpr SPI_REQUESTER_ID MakeRequesterId(uint8_t category, uint8_t type, uint8_t kind) {
  return SPI_REQUESTER_ID{category} << 24 | SPI_REQUESTER_ID{type} << 16 |
         SPI_REQUESTER_ID{kind} << 8;
}
constexpr uint8_t RequesterCategory(SPI_REQUESTER_ID id) { return static_cast<uint8_t>(id >> 24); }
constexpr uint8_t RequesterType(SPI_REQUESTER_ID id) { return static_cast<uint8_t>(id >> 16); }
constexpr uint8_t RequesterKind(SPI_REQUESTER_ID id) { return static_cast<uint8_t>(id >> 8); }

constexpr bool RequesterCategoryValid(SPI_REQUESTER_ID id) { return RequesterCategory(id) < 16; }
constexpr bool RequesterTypeValid(SPI_REQUESTER_ID id) { return RequesterType(id) < 16; }
constexpr bool RequesterKindValid(SPI_REQUESTER_ID id) {
  return RequesterKind(id) >= 1 && RequesterKind(id) <= 7;
}

// The words the system's own binders use.
constexpr SPI_REQUESTER_ID kInstanceRequester = MakeRequesterId(0, 1, SPI_REQKIND_INSTANCE);
constexpr SPI_REQUESTER_ID kStoreBridgeRequester = MakeRequesterId(0, 1, SPI_REQKIND_STORE_BRIDGE);
constexpr SPI_REQUESTER_ID DriverRequester(uint8_t relationalType) {
  return MakeRequesterId(1, relationalType, SPI_REQKIND_DRIVER);
}
constexpr SPI_REQUESTER_ID DriverBridgeRequester(uint8_t relationalType) {
  return MakeRequesterId(1, relationalType, SPI_REQKIND_DRIVER_BRIDGE);
}

}  // namespace spi
