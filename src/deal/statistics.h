#pragma once
// The statistics file of the settlements at this table (info.zv; StatisticsFilePath says
// where): one section "juNum:<deal>" per settled deal holding the settlement window's eight
// lists, so an earlier deal's breakdown can be shown again.

namespace pellora {

class Client;

// Writes the settlement window's eight lists into section n of the file.
void WriteStatistics(Client& c, int n);
// Fills the settlement window's lists from section n; deal 0 changes nothing. Reading stops
// at the first list whose line count is missing or not a plausible count, and the lists from
// there on keep what they had.
void ReadStatistics(Client& c, int n);

}  // namespace pellora
