// The data information block of a record (EN 13757-3): the DIF and its DIFEs give the
// coding of the data field, its function, storage number, tariff and subunit.
#pragma once
#include "mbus/refusal.h"
#include "mbus/telegram_bytes.h"

#include <QString>
#include <cstdint>

#include "mbus/names.h"

namespace mbus {

namespace MBusDecode {

namespace DifCode {
// Manufacturer-specific data follow up to the end of the telegram.
constexpr std::uint8_t ManufacturerData = 0x0F;
// As ManufacturerData, and the meter has more records for the next REQ_UD2.
constexpr std::uint8_t MoreRecordsFollow = 0x1F;
constexpr std::uint8_t EightDigitBcd = 0x0C;
constexpr std::uint8_t VariableLength = 0x0D;
// Fills a telegram up: alone it pads by one byte, a pair of them holds a record's place.
constexpr std::uint8_t IdleFiller = 0x2F;
constexpr std::uint8_t Extension = 0x80;
constexpr std::uint8_t StorageBit = 0x40;
// Data fields that carry no value: no data, selection for readout, special function.
constexpr int NoDataField = 0x0;
constexpr int SelectionField = 0x8;
constexpr int SpecialFunctionField = 0xF;
// At most ten DIFEs fit the standard's 41-bit storage number; an 11th is a broken record.
constexpr int MaxExtensions = 10;
}

// A DIF of data field F other than the three above: reserved (0x3F to 0x6F), a request of
// the master (0x7F), or with a DIFE that no special function has. Nobody can tell how long
// such a block is, so nothing after it can be read as records.
bool IsReservedSpecialFunction(std::uint8_t dif);

struct DataInformation {
    std::uint8_t dif = 0;
    // DIF and DIFEs in wire order (their hex text is the record's DifText); one more than
    // the DIFEs allowed, for the one refused.
    std::uint8_t bytes[DifCode::MaxExtensions + 2] = {};
    int count = 0;
    // Ten DIFEs give 41 bits of storage number: computed in 64 bits, never overflowing.
    std::uint64_t storage = 0;
    std::uint64_t tariff = 0;
    std::uint64_t subunit = 0;

    int dataField() const { return dif & 0x0F; }
};

// Reads the DIF at `pos` and its DIFEs, advancing `pos`. RecordFault::TooManyDifes when an
// 11th DIFE follows, RecordFault::Cut when a byte of it would lie past the telegram's user
// data (bytes.end()): nothing from there on can be read. RecordFault::None otherwise.
RecordFault ReadDataInformation(const TelegramBytes &bytes, int &pos, DataInformation &info);

// The translated function of the DIF (bits 5-4): "Actual", "Maximal", "Minimal", "Error".
QString FunctionText(std::uint8_t dif);

} // namespace MBusDecode

} // namespace mbus
