// The names under which statements, queries and procedures are prepared
// in the client: the connection name, a letter and a number from the
// connection's statement sequence, one sequence for all three.
//
// The sequence is 16 bits and wraps. A number a live statement or query
// of the connection still holds is skipped, so that a prepare never
// replaces a live statement of the same name in the client.
#pragma once

#include <cstdint>
#include <span>

#include "nds/framework/eds_contract.h"

namespace nds::morvane {

// Under the library lock. Takes the next number of the connection's
// sequence that no live statement or query of the connection holds; with
// `hold` it stays held until ReleasePrepareNumber. False when every
// number is held.
bool TakePrepareNumber(NDS_SES_DSC* ses, bool hold, uint16_t& number);
// Under the library lock: the number is free again.
void ReleasePrepareNumber(const char* connectionName, uint16_t number);
// Under the library lock: every number of the connection is free (it is
// gone, and the client's statements with it).
void ReleaseAllPrepareNumbers(const char* connectionName);
void ReleaseAllPrepareNumbers();

// Writes "<connection><letter><number>" with at least two digits into
// `name`, which must hold kPreparedNameSize bytes.
void FormatPreparedName(std::span<char> name, const char* connectionName, char letter,
                        uint16_t number);

}  // namespace nds::morvane
