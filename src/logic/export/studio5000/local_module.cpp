/*
 * Supplies two pieces of text for an L5X export: a fixed Modules block and an English date stamp.
 * The block is a compile-time UTF-16 constant that is handed out whole or not at all, depending on
 * an exact match of controller type and revision. The stamp is put together from a date and time
 * given by the caller, so neither function reads the clock, the locale or a file. The two
 * functions share no state and can be called in any order.
 */
#include "logic/export/studio5000/local_module.h"

#include "logic/export/studio5000/aoi.h"

namespace hmi::logic::studio5000 {

namespace {

// The block for a 1769-L18ER-BB1B at firmware 34.12: the controller's own
// module and its embedded discrete I/O, copied line for line from a real
// export. One raw string, so that no byte of it is ever rebuilt.
constexpr char16_t kL18erBlock[] = uR"block(<Modules>
<Module Name="Local" CatalogNumber="1769-L18ER-BB1B" Vendor="1" ProductType="14" ProductCode="154" Major="34" Minor="12" ParentModule="Local" ParentModPortId="1" Inhibited="false" MajorFault="true"
>
<EKey State="Disabled"/>
<Ports>
<Port Id="1" Address="0" Type="PointIO" Upstream="false">
<Bus Size="2"/>
</Port>
<Port Id="2" Type="Ethernet" Upstream="false">
<Bus/>
</Port>
</Ports>
</Module>
<Module Name="Discrete_IO" CatalogNumber="Embedded" Vendor="1" ProductType="7" ProductCode="1140" Major="34" Minor="11" ParentModule="Local" ParentModPortId="1" Inhibited="false" MajorFault="true"
>
<EKey State="CompatibleModule"/>
<Ports>
<Port Id="1" Address="1" Type="PointIO" Upstream="true"/>
</Ports>
<Communications>
<ConfigTag ConfigSize="80" ExternalAccess="Read/Write">
<Data Format="L5K">
<![CDATA[[84,113,1,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000
		,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,0,0,0,0,0,0]]]>
</Data>
<Data Format="Decorated">
<Structure DataType="AB:Embedded_DiscreteIO:C:0">
<DataValueMember Name="Pt00FilterOffOn" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt00FilterOnOff" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt01FilterOffOn" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt01FilterOnOff" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt02FilterOffOn" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt02FilterOnOff" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt03FilterOffOn" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt03FilterOnOff" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt04FilterOffOn" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt04FilterOnOff" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt05FilterOffOn" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt05FilterOnOff" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt06FilterOffOn" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt06FilterOnOff" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt07FilterOffOn" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt07FilterOnOff" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt08FilterOffOn" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt08FilterOnOff" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt09FilterOffOn" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt09FilterOnOff" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt10FilterOffOn" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt10FilterOnOff" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt11FilterOffOn" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt11FilterOnOff" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt12FilterOffOn" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt12FilterOnOff" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt13FilterOffOn" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt13FilterOnOff" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt14FilterOffOn" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt14FilterOnOff" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt15FilterOffOn" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="Pt15FilterOnOff" DataType="INT" Radix="Decimal" Value="1000"/>
<DataValueMember Name="FaultMode" DataType="INT" Radix="Binary" Value="2#0000_0000_0000_0000"/>
<DataValueMember Name="FaultValue" DataType="INT" Radix="Binary" Value="2#0000_0000_0000_0000"/>
<DataValueMember Name="ProgMode" DataType="INT" Radix="Binary" Value="2#0000_0000_0000_0000"/>
<DataValueMember Name="ProgValue" DataType="INT" Radix="Binary" Value="2#0000_0000_0000_0000"/>
<DataValueMember Name="COSOnOffEn" DataType="INT" Radix="Binary" Value="2#0000_0000_0000_0000"/>
<DataValueMember Name="COSOffOnEn" DataType="INT" Radix="Binary" Value="2#0000_0000_0000_0000"/>
</Structure>
</Data>
</ConfigTag>
<Connections>
<Connection Name="Data" RPI="20000" Type="Output" EventID="0" ProgrammaticallySendEventTrigger="false" Unicast="false">
<InputTag ExternalAccess="Read/Write">
<Data Format="Decorated">
<Structure DataType="AB:Embedded_DiscreteIO:I:0">
<DataValueMember Name="Fault" DataType="DINT" Radix="Binary" Value="2#0000_0000_0000_0000_0000_0000_0000_0000"/>
<DataValueMember Name="Data" DataType="INT" Radix="Binary" Value="2#0000_0000_0000_0000"/>
</Structure>
</Data>
</InputTag>
<OutputTag ExternalAccess="Read/Write">
<Data Format="L5K">
<![CDATA[[0]]]>
</Data>
<Data Format="Decorated">
<Structure DataType="AB:Embedded_DiscreteIO:O:0">
<DataValueMember Name="Data" DataType="INT" Radix="Binary" Value="2#0000_0000_0000_0000"/>
</Structure>
</Data>
</OutputTag>
</Connection>
</Connections>
</Communications>
<ExtendedProperties>
<public><ConfigID>100</ConfigID><CatNum>Embedded</CatNum></public>
</ExtendedProperties>
</Module>
</Modules>)block";

}  // namespace

// Chooses by comparison alone: nothing in the block is filled in from the arguments, so the type
// and revisions written inside the text have to agree with the three default constants tested
// here. Supporting another controller takes a block of its own and a test of its own; changing
// just a constant would send out this block under the wrong type or revision.
QString build_local_module_xml(const QString& processor_type, int major_rev, int minor_rev)
{
    // All three values must match, and the type is compared with regard to case: "1769-L18ER-BB1B"
    // with the default major revision and minor 12 gets the block, while "1769-l18er-bb1b", or the
    // same type with minor 11, does not. The view built from the array ends before its terminating
    // null, so that character takes no part in the comparison.
    if (processor_type == QStringView(kDefaultProcessorType) && major_rev == kDefaultMajorRev
        && minor_rev == kDefaultMinorRev)
        return QString::fromUtf16(kL18erBlock);
    // A null QString, for which isEmpty() is true. Callers have to test for it, since no error is
    // raised and no warning given for a combination without a block.
    return {};
}

// Formats the date and time exactly as `local_time` holds them, with no time zone conversion, so
// the caller has to pass a value already in local time. The date must be valid: QDate reports 0 as
// weekday and month of an invalid one, and both table indexes below are that number minus 1.
QString now_str(const QDateTime& local_time)
{
    // Monday comes first because QDate counts weekdays from 1 for Monday to 7 for Sunday. The
    // names are spelled out here since QLocale or a format such as "ddd" may give them in another
    // language.
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    // In calendar order, as the month number minus 1 is the index.
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Date and time are taken once from the same value, so all fields of the stamp belong to one
    // moment.
    const QDate d = local_time.date();
    const QTime t = local_time.time();
    // Saturday 7 March 2026, 09:04:05 has weekday 6 and month 3, so days[5] and months[2] give
    // "Sat Mar 07 09:04:05 2026". Day, hour, minute and second are padded to two digits, which
    // keeps the width constant for four-digit years; milliseconds are dropped.
    return QString::asprintf("%s %s %02d %02d:%02d:%02d %04d", days[d.dayOfWeek() - 1], months[d.month() - 1], d.day(),
                             t.hour(), t.minute(), t.second(), d.year());
}

}  // namespace hmi::logic::studio5000
