#include "reftally/duplicates.h"

#include "reftally/bill_of_materials.h"
#include "shared/messages.h"
#include "shared/output.h"

// Whether two members of a text carry one device (the order they are met
// in does not matter): each device met marks its bit.
static bool device_repeated(const BillOfMaterials* bom, int32_t last) {
  DevicesSeen seen = {};
  for (int32_t m = last; m >= 0; m = bom->member_same_text[m])
    if (device_met_before(&seen, member_of(bom, m).device)) return true;
  return false;
}

int report_duplicate_references(const BillOfMaterials* bom, Sink* err) {
  int reported = 0;
  for (int32_t t = 0; t < bom->text_count; t++) {
    int32_t last = bom->texts[t].last_member;
    if (bom->member_same_text[last] < 0) continue;  // one member
    if (!device_repeated(bom, last)) continue;
    BomReference reference;
    bom_reference(bom, last, &reference);
    const MessageText texts[] = {{reference.text, text_length_within(reference.text, part_reference_room)}};
    char message[message_room_of<msg_duplicate_reference, sizeof reference.text>()];
    sink_bytes(err, message, size_t(put_message_at<msg_duplicate_reference, sizeof reference.text>(message, texts) - message));
    reported++;
  }
  return reported;
}
