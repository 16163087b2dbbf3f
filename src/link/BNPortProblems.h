#pragma once

#include <string>
#include <vector>

struct BNPortFailure;

// Plain words for why a port could not be used, with what to do about it;
// empty for errors that have no advice.
std::string BNDescribeOpenFailure(const std::string& path, int error);

// Why a scan found no meter, from the candidates it passed over: no ports at
// all, the first port refused by permission, busy or gone, or no answer.
std::string BNDescribeScanFailures(const std::vector<BNPortFailure>& failures);
