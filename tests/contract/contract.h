// What the contract test needs of a layer besides its OS/2 services: a
// fresh start, and a DOS-side client. One file per layer provides these.
#ifndef ZARVEL_TESTS_CONTRACT_CONTRACT_H
#define ZARVEL_TESTS_CONTRACT_CONTRACT_H

#include <string>

// Gives the test a layer with no pipes of earlier tests in its way, and
// `name`=`value` in the environment the layer's DosScanEnv reads.
void contract_begin(const std::string& name, const std::string& value);

// A DOS-side client of pipe `name` (\PIPE\x): opens it, writes `bytes`,
// closes it.
void contract_client_write(const std::string& name, const std::string& bytes);

#endif  // ZARVEL_TESTS_CONTRACT_CONTRACT_H
