// What every simulator's controls give alike: the geocoding service in use.
#include "sim/scenario/sim_controls.h"

#include "core/http/geocoding_address.h"

namespace kestrava::sim {

nlohmann::json SimulatorControls::geocoderJson() const {
  return nlohmann::json{{"standIn", false}, {"address", geocodingBaseAddress()}, {"key", false}};
}

}  // namespace kestrava::sim
