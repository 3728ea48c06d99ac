// SPDX-License-Identifier: GPL-3.0-or-later
/*
 * Morsello keying device: firmware for an Arduino Uno (ATmega328P, 16 MHz).
 *
 * The serial line runs at 9600 baud, 8N1. The byte "1" (0x31) puts the key
 * output high (key down), "0" (0x30) puts it low (key up), each as soon as
 * its frame has arrived. Every other byte is ignored and nothing is ever
 * sent back. A key held down longer than KEY_DOWN_LIMIT_S seconds is released
 * so that a computer that freezes mid-element cannot leave the transmitter
 * keyed; the next "1" keys again.
 *
 * Key output: digital pin 2 (PD2), active high, for a transistor or
 * optocoupler stage with a pull-down (see docs/KEYING-DEVICE.md). The
 * on-board LED (pin 13, PB5) mirrors the key once this program runs; the
 * bootloader flashes it during a reset, so it must never be the key.
 *
 * This one file is both the C source that `make firmware` builds with
 * avr-gcc and the sketch the Arduino IDE opens (as C++, which this file also
 * is). It defines main() itself, so none of the Arduino core is linked in.
 */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>
#include <avr/wdt.h>
#include <stdint.h>

#ifndef F_CPU
#define F_CPU 16000000UL
#endif

/* Seconds a key may stay down before the firmware releases it. */
#ifndef KEY_DOWN_LIMIT_S
#define KEY_DOWN_LIMIT_S 120
#endif

#define BAUD 9600UL
/* 103 at 16 MHz: 9615 baud, 0.2 % fast, well inside a UART's tolerance. */
#define UBRR_VALUE ((F_CPU + 8UL * BAUD) / (16UL * BAUD) - 1UL)

#define KEY_BIT PD2
#define LED_BIT PB5

/* Timer 1 ticks once a second: 16 MHz / 256 = 62500 counts. */
#define TICKS_PER_SECOND 62500U

static volatile uint16_t seconds_down;

/*
 * Runs before the C runtime clears memory and before main: the key pin
 * becomes a low output as early as the chip allows. A watchdog reset leaves
 * the watchdog running, so it is switched off here before it can fire again.
 */
void keyer_early_init(void) __attribute__((naked, used, section(".init3")));
void keyer_early_init(void) {
  PORTD &= (uint8_t) ~(1U << KEY_BIT);
  DDRD |= (uint8_t)(1U << KEY_BIT);
  MCUSR = 0;
  wdt_disable();
}

static void key_up(void) {
  PORTD &= (uint8_t) ~(1U << KEY_BIT);
  PORTB &= (uint8_t) ~(1U << LED_BIT);
  TCCR1B = (uint8_t)(1U << WGM12); /* timer stopped */
  TIMSK1 = 0;
}

static void key_down(void) {
  if (PORTD & (1U << KEY_BIT)) return; /* already down: the limit still counts from the first "1" */
  PORTD |= (uint8_t)(1U << KEY_BIT);
  PORTB |= (uint8_t)(1U << LED_BIT);
  seconds_down = 0;
  TCNT1 = 0;
  TIFR1 = (uint8_t)(1U << OCF1A);
  TIMSK1 = (uint8_t)(1U << OCIE1A);
  TCCR1B = (uint8_t)((1U << WGM12) | (1U << CS12)); /* CTC, clock / 256 */
}

ISR(USART_RX_vect) {
  const uint8_t status = UCSR0A; /* read before UDR0, which clears it */
  const uint8_t received = UDR0;
  if (status & (1U << FE0)) return; /* a frame without its stop bit is no command */
  if (received == '1') {
    key_down();
  } else if (received == '0') {
    key_up();
  }
}

ISR(TIMER1_COMPA_vect) {
  if (++seconds_down >= KEY_DOWN_LIMIT_S) key_up();
}

int main(void) {
  key_up();
  DDRB |= (uint8_t)(1U << LED_BIT);
  OCR1A = TICKS_PER_SECOND - 1U;

  UBRR0H = (uint8_t)(UBRR_VALUE >> 8);
  UBRR0L = (uint8_t)UBRR_VALUE;
  UCSR0A = 0;
  UCSR0C = (uint8_t)((1U << UCSZ01) | (1U << UCSZ00)); /* 8N1 */
  UCSR0B = (uint8_t)((1U << RXEN0) | (1U << RXCIE0));  /* receive only */

  set_sleep_mode(SLEEP_MODE_IDLE);
  sei();
  for (;;) {
    /* Everything happens in the two interrupts; idle keeps the UART and
     * the timer running. */
    sleep_mode();
  }
}
