// The contract's client on the fake layer: the script gives the bytes.
#include "platform/fake/fake.h"
#include "tests/contract/contract.h"

void contract_begin(const std::string& name, const std::string& value) {
  fake::Script script;
  script.env[name] = value;
  fake::reset(script);
}

void contract_client_write(const std::string& name, const std::string& bytes) {
  fake::client_write(name, bytes);
}
