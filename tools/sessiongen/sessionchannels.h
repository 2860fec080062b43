#pragma once

#include <QtGlobal>

// The channels a simulated session logs. The ids are those of the channel database; the
// speed and beacon ids are the ones the analysis defaults refer to.
namespace SessionChannels {

enum Rate { Fast, Gps, Slow, Event };

struct Channel
{
    quint32 id;
    const char *name;
    const char *units;
    Rate rate;
};

constexpr quint32 EngineSpeed = 0x01000064;
constexpr quint32 Gear = 0x01000065;
constexpr quint32 ThrottlePosition = 0x0101006A;
constexpr quint32 DriveSpeed = 0x01000090;
constexpr quint32 BrakePressureFront = 0x016D0071;
constexpr quint32 SteeringAngle = 0x01000072;
constexpr quint32 AccelerationLateral = 0x01770073;
constexpr quint32 AccelerationLongitudinal = 0x01790073;
constexpr quint32 CoolantTemperature = 0x01000080;
constexpr quint32 OilTemperature = 0x01000081;
constexpr quint32 OilPressure = 0x01000082;
constexpr quint32 FuelPressure = 0x01000083;
constexpr quint32 AirTemperature = 0x01000084;
constexpr quint32 BatteryVoltage = 0x01000085;
constexpr quint32 GpsLatitude = 0x01000788;
constexpr quint32 GpsLongitude = 0x01000789;
constexpr quint32 GpsAltitude = 0x0100078A;
constexpr quint32 GpsHeading = 0x0100078B;
constexpr quint32 GpsSpeed = 0x0100078C;
constexpr quint32 LapBeacon = 0x21010A82;
constexpr quint32 SectorBeacon = 0x21010A83;
// The launch of a drag run: 0 while staged, 1 from the launch, 0 again once stopped. Only drag
// runs log it; their header names it.
constexpr quint32 DragTrigger = 0x21005000;
// Extra channels for large benchmark logs take consecutive base ids from here.
constexpr quint32 FirstExtra = 0x01004000;
constexpr int maxExtraChannels = 0x1000;

// In the order the simulator writes them at one instant.
constexpr Channel channels[] = {
    {EngineSpeed, "Engine Speed", "rpm", Fast},
    {Gear, "Gear", "#", Fast},
    {ThrottlePosition, "Throttle Position 1", "%", Fast},
    {DriveSpeed, "Drive Speed", "km/h", Fast},
    {BrakePressureFront, "Brake Pressure Front", "bar", Fast},
    {SteeringAngle, "Steering Angle", "deg", Fast},
    {AccelerationLateral, "Lateral Acceleration", "g", Fast},
    {AccelerationLongitudinal, "Longitudinal Acceleration", "g", Fast},
    {GpsLatitude, "GPS Latitude", "deg", Gps},
    {GpsLongitude, "GPS Longitude", "deg", Gps},
    {GpsAltitude, "GPS Altitude", "m", Gps},
    {GpsHeading, "GPS Heading", "deg", Gps},
    {GpsSpeed, "GPS Speed", "km/h", Gps},
    {CoolantTemperature, "Coolant Temperature", "°C", Slow},
    {OilTemperature, "Oil Temperature", "°C", Slow},
    {OilPressure, "Oil Pressure", "bar", Slow},
    {FuelPressure, "Fuel Pressure", "bar", Slow},
    {AirTemperature, "Air Temperature", "°C", Slow},
    {BatteryVoltage, "Battery Voltage", "V", Slow},
    {LapBeacon, "Lap Beacon", "", Event},
    {SectorBeacon, "Sector Beacon", "", Event},
};

} // namespace SessionChannels
