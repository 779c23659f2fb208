// The bus object's side of decoding: the telegram in Frame goes through the decoder, and
// the result lands in the fields the readout, the searches and the editors read.
#include "mbus/bus.h"

#include "common/clock.h"
#include "common/ini_file.h"
#include "mbus/decoder.h"
#include "mbus/definitions.h"

#include <algorithm>
#include <iterator>

#include "mbus/names.h"

namespace mbus {

static_assert(FrameError{} == FrameError::None, "a refusal's default says: not refused");

bool MBusDecode::LoadTelegram(TMBUS &bus, const QByteArray &bytes)
{
    if (bytes.size() > TMBUS::FrameSize)
        return false;
    std::fill(std::begin(bus.Frame), std::end(bus.Frame), std::uint8_t(0));
    std::copy(bytes.begin(), bytes.end(), bus.Frame);
    bus.FrameLength = static_cast<int>(bytes.size());
    return true;
}

bool TMBUS::DecodeFrame()
{
    static_assert(MBusDecode::Telegram::MaxRecords == MaxRecords);
    // The length holds for this telegram only: the next answer off the line fills the buffer
    // without setting it.
    const int received = std::clamp(FrameLength, 0, static_cast<int>(FrameSize));
    FrameLength = FrameSize;
    const MBusDecode::DecodedTelegram decoded =
        MBusDecode::DecodeTelegram(Frame, received, IndexedDefinitions(), AppClock().now().date());

    RecordCount = static_cast<int>(std::min<std::size_t>(decoded.records.size(), MaxRecords));
    std::copy_n(decoded.records.begin(), RecordCount, Records);
    RecordsLeftOut = decoded.recordsLeftOut;
    LastError = decoded.refusal.error;
    LastRefusal = decoded.refusal;
    if (decoded.identified) {
        CI = decoded.ci;
        Id = decoded.id;
        FabricationNumber = decoded.fabricationNumber;
        SecondaryAddress = decoded.id;
    }
    if (decoded.hasHeader) {
        Manufacturer = decoded.manufacturer;
        Status = decoded.status;
    }
    if (decoded.variableData) {
        Medium = decoded.medium;
        MeterType = decoded.meterType;
        ManufacturerName = decoded.manufacturerName;
        MoreRecords = decoded.moreRecords;
    }
    return decoded.decoded();
}

const MBusDecode::DefinitionIndex &TMBUS::IndexedDefinitions()
{
    if (DefinitionFile != m_indexedFile || !m_definitionIndex)
        IndexDefinitions();
    return *m_definitionIndex;
}

void TMBUS::IndexDefinitions()
{
    m_indexedFile = DefinitionFile;
    m_definitionIndex = DefinitionFile != nullptr ? std::make_shared<const MBusDecode::DefinitionIndex>(*DefinitionFile)
                                                  : std::make_shared<const MBusDecode::DefinitionIndex>();
}

} // namespace mbus
