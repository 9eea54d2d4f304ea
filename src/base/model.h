// The machine model this process drives, chosen once at start from the name the program was
// started under ("tx50a", or "txany" with the model in the environment variable TXANY), and the
// one table of the product line: per model id its keys, its display names and the facts in which
// models differ (which camera library and aggregate they bind, which PLC link the bootstrap
// starts, which built-in defaults the configuration, the settings database and the options use).
//
// The model id is written at start-up before other threads exist and read without a lock from
// every thread afterwards; the table is constant. Failures are std::runtime_error, not botex: they
// happen before logging.
#pragma once

#include <map>
#include <string>

// Model key ("tx50a", "tx50a_cpk") to model id; 18 rows, case-sensitive.
const std::map<std::string, int>& model_key_ids();
// Model id to short key ("50a") and to long key ("progent-tx50a"); 9 rows each.
const std::map<int, std::string>& model_short_keys();
const std::map<int, std::string>& model_long_keys();

// The name the program was started under, as main received it (argv[0]); the stem of its file
// name is the model key. Set by main before machine_code_init.
void machine_set_executable(const std::string& argv0);
// The full path of the running executable (the running image when no name was set).
std::string machine_executable_path();

// Selects the model from the executable's stem; std::runtime_error "bad key <key>;" when unknown.
void machine_code_init();
int machine_code();                  // 0 before selection
std::string machine_code_s();        // "50a"
std::string machine_model();         // "progent-tx50a"
std::string machine_model_s();       // "-tx50a"
std::string machine_exec();          // "tx50a"
std::string machine_model_norm();    // the display name, "n/a" when there is none
int machine_agent_code();            // the distributor of this build; 0 in the standard build

// The display name of a model id for a distributor: agent code 5 shows its own names for tx30 and
// the tx50 family; every other model, and every other agent code, shows the long key; "n/a" for an
// id without a model. machine_model_norm is this for the selected model and the build's agent code.
std::string model_display_name(int id, int agent_code);

// ---- the facts in which models differ ------------------------------------------------------------

// The camera library a model binds when a camera is mounted on "usb".
enum class camera_library_t { mercurius, hv1351 };
// The machine aggregate a model makes.
enum class avatar_variant_t { plain, vardex };
// The PLC link the bootstrap starts and the shutdown stops: none, the serial link object of tx30,
// or the clamp PLC server of the tx50 family.
enum class plc_link_t { no_plc_link, tx30_serial, tx50_clamp_server };
// The built-in limits of axes 0 to 2 in the configuration, one set per group of models; named after
// the models of the group.
enum class axis_defaults_group_t { no_axis_defaults, axes_tx30, axes_tx20_tx50, axes_tx50e, axes_tx70, axes_tx10 };
// The programmer sites whose all-labels socket rows the settings database writes, and the layout
// family they are written for: sites A and B or A to D with the S, H and V layouts, sites A and B or
// A to C with the M layouts.
enum class socket_layout_group_t { no_socket_rows, sites_ab_shv, sites_abcd_shv, sites_ab_m, sites_abc_m };
// The motion card's axes a model sets up: the gantry (card axes 0 to 2 for x, y and z) alone, with
// one nozzle rotation axis on card axis 3, or with one per nozzle on card axes 4 to 7.
enum class motion_axes_t { no_motion_axes, gantry_only, rotation_on_3, rotation_on_4_to_7 };

// Where the clamp of the vardex head's nozzle holds the part while the nozzle is down: at the cells
// of the media or at the programmer sockets; a head of cylinder nozzles has no clamp.
enum class nozzle_clamp_t { no_nozzle_clamp, clamp_at_slots, clamp_at_sockets };

// The socket clamps the aggregate makes, one per programmer site: none, the one-byte PLC's clamps
// of tx30, the MEWTOCOL-COM clamps of the tx50 family, or the card-output clamps of tx50e/tx50ex.
enum class clamp_kind_t { no_clamps, clamp_30, clamp_50, clamp_50e };

// Which nozzle serves a programmer socket when the run picks for it: a fixed nozzle per socket name
// by one of four maps (each enabled by its io models), or the first free nozzle.
enum class socket_map_t { first_free_nozzle, map_tx50, map_tx50e, map_tx50ex, map_tx50x };

// The patterns of nozzles and sockets in which the run takes finished parts out of a site with one
// approach of the head: none, the four-socket layout with nozzles 1 and 2 or with four nozzles, the
// eight-socket layout with nozzles 1 and 2 or with four nozzles.
enum class out_patterns_t { no_out_patterns, s4_two_nozzles, s4_four_nozzles, m8_two_nozzles, m8_four_nozzles };

// The columns of the model table beside the keys. A model id without a row has these defaults.
struct model_facts {
  camera_library_t camera_library = camera_library_t::mercurius;
  avatar_variant_t avatar_variant = avatar_variant_t::plain;
  plc_link_t plc_link = plc_link_t::no_plc_link;
  axis_defaults_group_t axis_defaults_group = axis_defaults_group_t::no_axis_defaults;
  bool default_head = false;         // the configuration file written at first start has the NG-tray head
  bool first_settings_set = false;   // the fixed settings rows take their first value, else the second
  socket_layout_group_t socket_layout_group = socket_layout_group_t::no_socket_rows;
  const char* io_model = "M8";       // built-in socket layout, the option machine_io_model
  const char* ng_corner_ord = "";    // built-in value of the option ng_corner_ord
  const char* rally_point_ord = "";  // built-in value of the option rally_point_ord
  motion_axes_t motion_axes = motion_axes_t::no_motion_axes;
  int nozzle_count = 0;              // the head's nozzles; the vardex aggregate's one is a clamp nozzle
  bool homes_rotation_axis = false;  // homing sends the rotation axis 3 home before z
  nozzle_clamp_t nozzle_clamp = nozzle_clamp_t::no_nozzle_clamp;
  const char* visiton_scale = "";    // millimetres per pixel of the vision targets while none is stored
  bool ng_tray_ord_origin = false;   // the reject tray's origin is configuration key ng_tray_ord, not the option
  clamp_kind_t clamp_kind = clamp_kind_t::no_clamps;
  int site_count = 0;                // the programmer sites, the first of A1, A2, B1, B2, C1, C2, D1, D2
  bool ancillary_tray = false;       // a Tray-to-Tray flow may use the ancillary tray
  bool fixed_camera = true;          // the camera looking up at the nozzles
  socket_map_t socket_map = socket_map_t::first_free_nozzle;  // the nozzle for a socket
  out_patterns_t out_patterns = out_patterns_t::no_out_patterns;  // the multi-picks out of a site
  bool rally_point = false;          // nozzles probed at a rally point; a reject-tray corner taught
  bool nozzle_grid = false;          // teaching Nozzle1 may place the others on the four-nozzle grid
  bool gripper_lamp = false;         // the manual nozzle control's lamp shows the gripper, not the cylinder
};

// The facts of a model id (also of the two models that cannot be selected); the defaults above for
// an id without a row.
const model_facts& model_facts_of(int id);
// The facts of the selected model; the defaults before selection.
const model_facts& machine_facts();
