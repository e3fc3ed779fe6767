#pragma once
// The statistics file of the settlements at this table (info.zv in the program's folder).

namespace pellora {

class Client;

// Writes the settlement window's eight lists into section n of the file.
void WriteStatistics(Client& c, int n);

}  // namespace pellora
