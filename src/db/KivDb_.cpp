// Creation and destruction of the data module.
#include "db/KivDb_.h"

TKivDb_Dm *KivDb_Dm = nullptr;

TKivDb_Dm::TKivDb_Dm() = default;
TKivDb_Dm::~TKivDb_Dm() = default;
